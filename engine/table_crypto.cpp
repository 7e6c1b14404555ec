// engine::Table: passwords, and encrypting or decrypting a table as a whole.
#include "engine/table_private.h"

namespace engine {

// ============================================================ encryption ==

bool Table::SetPassword(const std::string &password)
{
    // The password is kept even when the checks below fail or no table is open. DbfEncrypt reads
    // it from here later, so for a plain table this call only remembers it and returns true.
    d->password = password;
    d->passwordSet = true;
    if (!d->s || !d->s->hdr.encrypted)
        return true;
    // Any earlier key is given up first, so every failure return below leaves the table without a
    // usable key.
    d->hasKey = false;
    d->recFor = 0;
    crypto::KdfParams params;
    crypto::Verifier ver;
    if (!crypto::readKeyInfo(reinterpret_cast<const uint8_t *>(d->s->hdr.keyInfo.data()),
                             d->s->hdr.keyInfo.size(), params, ver)) {
        d->lastError = "damaged key information in '" + d->s->path + "'";
        return false;
    }
    // Tables this engine writes use at most the program's limits (3 passes,
    // 64 MiB); far larger ones mean a damaged header and would only stall.
    if (params.opslimit > 8 || params.memlimit > (uint64_t(512) << 20)) {
        d->lastError = "damaged key information in '" + d->s->path + "' (key cost out of range)";
        return false;
    }
    crypto::Key k;
    if (!crypto::deriveKey(password, params, k)) {
        d->lastError = "cannot derive the key (memory?)";
        return false;
    }
    // The context comes from the header's encryption value and its key information, so the same
    // inputs DbfEncrypt used must be present here for the right password to match.
    if (!crypto::verify(k, ver, verifierContext(d->s->hdr.encrypted, d->s->hdr.keyInfo))) {
        d->lastError = "wrong password for '" + d->s->path + "'";
        return false;
    }
    d->key = k;
    d->hasKey = true;
    // The key is already accepted at this point. An exception while opening or rebuilding indexes
    // is swallowed and the call still returns true.
    try {
        if (!d->s->productionChecked)
            d->openProductionIndex();
        // Opened before the key: written anew under it (a private copy when
        // read-only), never built plain beside an encrypted table.
        for (auto &sl : d->s->slots)
            if (sl->stale)
                d->recreateSlot(*sl);
    } catch (...) {
    }
    return true;
}

bool Table::IsEncrypted(int) const { return d->s && d->s->hdr.encrypted != 0; }

bool Table::DbfEncrypt()
{
    try {
        // Set in advance for the plain "return false" checks below, which fill in only the
        // message. The catch blocks replace it with the code that fits the exception.
        d->lastErrorCode = ErrorCode::BadArgument;
        d->requireOpen();
        d->postPending();
        if (d->s->hdr.encrypted) {
            d->lastError = "the table is already encrypted";
            return false;
        }
        if (!d->passwordSet || d->password.empty()) {
            d->lastError = "no password given";
            return false;
        }
        if (d->s->memo && d->s->memo->kind() == memo::Kind::Dbt3) {
            d->lastError = "a dBASE III memo file cannot hold encrypted memos";
            return false;
        }
        crypto::KdfParams params = crypto::newKdfParams();
        crypto::Key k;
        if (!crypto::deriveKey(d->password, params, k)) {
            d->lastError = "cannot derive the key";
            return false;
        }
        std::string info(crypto::kKeyInfoBytes, '\0');
        uint8_t *infoBytes = reinterpret_cast<uint8_t *>(info.data());
        // Written twice: the verifier's context is taken from this buffer, so the parameters must
        // be in it before makeVerifier runs. The second write puts the real verifier in place of
        // the empty one.
        crypto::writeKeyInfo(params, crypto::Verifier{}, infoBytes);
        crypto::writeKeyInfo(params, crypto::makeVerifier(k, verifierContext(1, info)), infoBytes);
        {
            // The inner block ends the sole access before the check, the state change and the
            // notification that follow, and also when rewrite throws.
            Impl::SoleAccess sole(*d);
            d->rewrite(false, &k, info);
        }
        d->checkSwitched();
        // Taken over only after the rewrite has succeeded, so an exception from it never installs
        // the new key here.
        d->key = k;
        d->hasKey = true;
        // Zero matches no record, which makes placeCursor look up the index entry again after the
        // rewrite.
        d->curFor = 0;
        d->notify(DataEvent::DataSetChanged);
        return true;
    } catch (const Error &e) {
        d->lastError = e.what();
        d->lastErrorCode = e.code();
        return false;
    } catch (const std::exception &e) {
        d->lastError = e.what();
        d->lastErrorCode = ErrorCode::Io;
        return false;
    }
}

bool Table::DbfDecrypt()
{
    try {
        d->lastErrorCode = ErrorCode::BadArgument;
        d->requireOpen();
        d->postPending();
        if (!d->s->hdr.encrypted) {
            d->lastError = "the table is not encrypted";
            return false;
        }
        // The rewrite has to read the encrypted records, so having a password stored is not
        // enough: SetPassword must have verified it.
        if (!d->hasKey) {
            d->lastError = "no right password given";
            return false;
        }
        {
            Impl::SoleAccess sole(*d);
            d->rewrite(false, nullptr, {});
        }
        d->checkSwitched();
        // Only the key is dropped. The stored password is not touched here, so a later DbfEncrypt
        // can use it again.
        d->hasKey = false;
        d->curFor = 0;
        d->notify(DataEvent::DataSetChanged);
        return true;
    } catch (const Error &e) {
        d->lastError = e.what();
        d->lastErrorCode = e.code();
        return false;
    } catch (const std::exception &e) {
        d->lastError = e.what();
        d->lastErrorCode = ErrorCode::Io;
        return false;
    }
}

}  // namespace engine
