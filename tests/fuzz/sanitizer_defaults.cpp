// Every fuzz target stops at the first sanitizer report: a finding is the input that made
// it, not whatever the target went on to do after undefined behaviour. ASAN_OPTIONS and
// UBSAN_OPTIONS given at run time still come first.
extern "C" const char* __asan_default_options() {
    return "halt_on_error=1:abort_on_error=1:detect_leaks=1";
}

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}
