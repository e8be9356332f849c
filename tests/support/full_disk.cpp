/*
 * Registers a copy of SQLite's default file system whose open wraps each file, so that calls on it
 * pass through here to the real one. Two calls touch the budget: write takes the growth before
 * writing, and truncate gives back what it cut off. The budget belongs to the FullDisk, which open
 * finds through pAppData and keeps in each file, so all files draw on one sum. Deleting a file
 * goes straight to the real file system and returns nothing to the budget.
 */
#include "support/full_disk.h"

#include <stdexcept>

namespace velmora::testing {
namespace {

// A file of this file system: our methods, then the real file's own state,
// which SQLite allocates in the same block (szOsFile covers both).
struct LimitedFile {
  // Must stay first: SQLite passes a pointer to this member, and limited() casts it to the whole
  // struct.
  sqlite3_file base;
  FullDisk* disk;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

LimitedFile* limited(sqlite3_file* file) { return reinterpret_cast<LimitedFile*>(file); }
sqlite3_file* real(sqlite3_file* file) { return limited(file)->real(); }

std::int64_t sizeOf(sqlite3_file* file) {
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK) return 0;
  return size;
}

int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  sqlite3_file* inner = real(file);
  // Only bytes past the end count: in a file of 4096 bytes, writing 4096 at offset 4096 grows it
  // by 4096, and rewriting them at offset 0 by nothing.
  const std::int64_t growth = offset + amount - sizeOf(inner);
  if (growth > 0 && !limited(file)->disk->take(growth)) return SQLITE_FULL;
  return inner->pMethods->xWrite(inner, data, amount, offset);
}

int truncate(sqlite3_file* file, sqlite3_int64 size) {
  sqlite3_file* inner = real(file);
  // Measured first, as the old length is gone after the call.
  const std::int64_t before = sizeOf(inner);
  const int rc = inner->pMethods->xTruncate(inner, size);
  if (rc == SQLITE_OK && size < before) limited(file)->disk->giveBack(before - size);
  return rc;
}

int close(sqlite3_file* file) { return real(file)->pMethods->xClose(real(file)); }
int read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return real(file)->pMethods->xRead(real(file), data, amount, offset);
}
int sync(sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); }
int fileSize(sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); }
int lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int checkReservedLock(sqlite3_file* file, int* reserved) {
  return real(file)->pMethods->xCheckReservedLock(real(file), reserved);
}
int fileControl(sqlite3_file* file, int op, void* argument) {
  // A size hint may grow the file without a write; it is only a hint.
  if (op == SQLITE_FCNTL_SIZE_HINT) return SQLITE_OK;
  return real(file)->pMethods->xFileControl(real(file), op, argument);
}
int sectorSize(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int deviceCharacteristics(sqlite3_file* file) {
  return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** memory) {
  // The shared memory of WAL mode is not counted against the space.
  return real(file)->pMethods->xShmMap(real(file), region, size, extend, memory);
}
int shmLock(sqlite3_file* file, int offset, int n, int flags) {
  return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void shmBarrier(sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); }
int shmUnmap(sqlite3_file* file, int deleteFlag) { return real(file)->pMethods->xShmUnmap(real(file), deleteFlag); }

// Version 2: no memory-mapped reads, so every write goes through write().
constexpr sqlite3_io_methods kMethods = {
    2,     close,      read,        write,    truncate, sync,     fileSize, lock, unlock, checkReservedLock,
    fileControl, sectorSize, deviceCharacteristics, shmMap, shmLock, shmBarrier, shmUnmap, nullptr, nullptr,
};

int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* disk = static_cast<FullDisk*>(vfs->pAppData);
  sqlite3_vfs* realVfs = disk->realFileSystem();
  auto* wrapped = limited(file);
  // SQLite closes a file whose open failed only if pMethods is set, so it starts as null.
  wrapped->base.pMethods = nullptr;
  // The real file system gets its own object, not `vfs`, whose pAppData points to the FullDisk.
  const int rc = realVfs->xOpen(realVfs, name, wrapped->real(), flags, outFlags);
  // A real file with methods needs closing even when rc is an error, so the wrapper then takes its
  // own methods and SQLite's close reaches the real file.
  if (wrapped->real()->pMethods == nullptr) return rc;
  wrapped->disk = disk;
  wrapped->base.pMethods = &kMethods;
  return rc;
}

}  // namespace

FullDisk::FullDisk() : real_(sqlite3_vfs_find(nullptr)) {
  if (real_ == nullptr) throw std::runtime_error("SQLite has no default file system");
  vfs_ = *real_;
  vfs_.iVersion = 3;
  vfs_.szOsFile = static_cast<int>(sizeof(LimitedFile)) + real_->szOsFile;
  vfs_.zName = "velmora-full-disk";
  vfs_.pAppData = this;
  vfs_.xOpen = open;
  if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) throw std::runtime_error("cannot register the full disk");
}

FullDisk::~FullDisk() {
  sqlite3_vfs_unregister(&vfs_);
  // Registering it again with 1 makes the real one the default once more.
  sqlite3_vfs_register(real_, 1);
}

void FullDisk::setFreeSpace(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  free_ = bytes;
}

std::int64_t FullDisk::freeSpace() const {
  std::lock_guard lock(mutex_);
  return free_;
}

bool FullDisk::take(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  if (free_ == kUnlimited) return true;
  // With 5000 left, 4096 is granted and leaves 904; another 4096 is refused and the 904 stay.
  if (bytes > free_) return false;
  free_ -= bytes;
  return true;
}

void FullDisk::giveBack(std::int64_t bytes) {
  std::lock_guard lock(mutex_);
  // Adding to kUnlimited, the largest int64, would overflow.
  if (free_ != kUnlimited) free_ += bytes;
}

}  // namespace velmora::testing
