/*
 * Wraps mmap, mprotect and munmap so that a large range can be reserved first and opened piece by
 * piece at fixed addresses.
 */
#include "engine/core/memory.h"

#include <sys/mman.h>

void* ReserveMemory(void* addressHint, size_t length) {
  void* p = mmap(addressHint, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void* CommitMemory(void* address, size_t length) {
  if (address == nullptr) return nullptr;
  // mprotect fails unless the address lies on a page boundary.
  return mprotect(address, length, PROT_READ | PROT_WRITE) == 0 ? address : nullptr;
}

void ReleaseMemory(void* address, size_t length) {
  if (address != nullptr) munmap(address, length);
}
