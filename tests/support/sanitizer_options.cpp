// Under AddressSanitizer, an allocation that cannot be had returns null as the
// C library's does, rather than ending the process: the plugin's handling of
// that null is under test. Without the sanitizer nothing reads this.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
