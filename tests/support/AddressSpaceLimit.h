// Makes large allocations fail on purpose: while an AddressSpaceLimit lives, the process may
// grow its address space by only a small headroom beyond its current size, so malloc of a
// multi-gigabyte block returns null whatever memory the machine has (a 16 GB block fits in
// the RAM of many machines, so a huge size alone does not provoke the failure).
//
// Under AddressSanitizer run with ASAN_OPTIONS=allocator_may_return_null=1, so that the
// sanitizer's allocator returns null instead of aborting. Linux only (/proc/self/statm).
#ifndef TALMIR_TESTS_SUPPORT_ADDRESSSPACELIMIT_H
#define TALMIR_TESTS_SUPPORT_ADDRESSSPACELIMIT_H

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace TALMIR {
namespace testing_support {

class AddressSpaceLimit {
 public:
  // 256 MB: room for what the test framework and the sanitizers allocate meanwhile, far
  // below the gigabytes the tests ask for.
  static constexpr size_t kDefaultHeadroom = size_t{256} << 20;

  explicit AddressSpaceLimit(size_t headroom = kDefaultHeadroom) {
    rlim_t current = currentAddressSpace();
    if (current == 0 || getrlimit(RLIMIT_AS, &saved_) != 0) return;
    rlimit limited = saved_;
    rlim_t wanted = current + headroom;
    if (saved_.rlim_max == RLIM_INFINITY || wanted < saved_.rlim_max) limited.rlim_cur = wanted;
    active_ = setrlimit(RLIMIT_AS, &limited) == 0;
  }
  ~AddressSpaceLimit() {
    if (active_) setrlimit(RLIMIT_AS, &saved_);
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  // Whether the limit is in force (tests assert it, so the failure is never left to luck).
  bool active() const { return active_; }

 private:
  static rlim_t currentAddressSpace() {
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  }

  rlimit saved_{};
  bool active_ = false;
};

}  // namespace testing_support
}  // namespace TALMIR

#endif
