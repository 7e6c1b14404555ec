// Compound index files: paged B+tree (work in progress).
#include "engine/index.h"

namespace engine {

struct IndexFile::Impl {
    std::string path;
    bool readOnly = false;
    std::vector<IndexTagInfo> tags;
};

IndexFile::IndexFile(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
IndexFile::~IndexFile() = default;

std::unique_ptr<IndexFile> IndexFile::open(const std::string &, bool) { return nullptr; }
std::unique_ptr<IndexFile> IndexFile::create(const std::string &) { throw IndexError("index files not available yet"); }
const std::string &IndexFile::path() const { return d->path; }
bool IndexFile::readOnly() const { return d->readOnly; }
bool IndexFile::needsRebuild() const { return false; }
const std::vector<IndexTagInfo> &IndexFile::tags() const { return d->tags; }
int IndexFile::findTag(std::string_view) const { return -1; }
int IndexFile::buildTag(const IndexTagInfo &, std::vector<Entry>) { throw IndexError("not available"); }
void IndexFile::removeTag(int) {}
void IndexFile::insert(int, std::string_view, uint32_t) {}
bool IndexFile::erase(int, std::string_view, uint32_t) { return false; }
uint64_t IndexFile::count(int) const { return 0; }
void IndexFile::flush(bool) {}
IndexFile::Cursor IndexFile::cursor(int tag) const { return Cursor(this, tag); }

bool IndexFile::Cursor::seek(std::string_view) { return valid_ = false; }
bool IndexFile::Cursor::seekEntry(std::string_view, uint32_t) { return valid_ = false; }
bool IndexFile::Cursor::seekPosition(uint64_t) { return valid_ = false; }
bool IndexFile::Cursor::first() { return valid_ = false; }
bool IndexFile::Cursor::last() { return valid_ = false; }
bool IndexFile::Cursor::next() { return valid_ = false; }
bool IndexFile::Cursor::prev() { return valid_ = false; }
uint64_t IndexFile::Cursor::position() const { return 0; }
bool IndexFile::Cursor::settle(uint32_t, int) { return false; }
bool IndexFile::Cursor::relocate() { return false; }

}  // namespace engine
