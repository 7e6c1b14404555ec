// Encryption of tables and memos (work in progress).
#include "engine/crypto.h"

namespace engine::crypto {

uint64_t minOpsLimit() { return 1; }
uint64_t minMemLimit() { return 8192; }
void setDefaultLimits(uint64_t, uint64_t) {}
Key::~Key() = default;
KdfParams newKdfParams() { return KdfParams{}; }
KdfParams newKdfParams(uint64_t ops, uint64_t mem) { KdfParams p; p.opslimit = ops; p.memlimit = mem; return p; }
bool deriveKey(std::string_view, const KdfParams &, Key &) { return false; }
Verifier makeVerifier(const Key &) { return Verifier{}; }
bool verify(const Key &, const Verifier &) { return false; }
void writeKeyInfo(const KdfParams &, const Verifier &, uint8_t *) {}
bool readKeyInfo(const uint8_t *, size_t, KdfParams &, Verifier &) { return false; }
void sealRecord(const Key &, uint32_t, uint8_t *, size_t, uint8_t *, uint8_t *) {}
bool openRecord(const Key &, uint32_t, uint8_t *, size_t, const uint8_t *, const uint8_t *) { return false; }
std::string sealBlob(const Key &, uint32_t, std::string_view) { return {}; }
bool openBlob(const Key &, uint32_t, std::string_view, std::string &) { return false; }

}  // namespace engine::crypto
