/* The image load configuration and the Control Flow Guard call pointers of a Windows
 * binary built with clang -mguard=cf and lld over a mingw-w64 run-time that has none of
 * them (mingw-w64 before version 11, as in Debian 12).
 *
 * Code compiled with -mguard=cf calls indirect targets through a pointer: 32-bit x86 calls
 * the check routine in __guard_check_icall_fptr with the target in ECX before the call;
 * x86-64 jumps through __guard_dispatch_icall_fptr with the target in RAX. Both pointers
 * start at routines that do nothing (check) or only jump (dispatch); when the process has
 * Control Flow Guard on, the loader replaces them with the system's checks, which it
 * finds through the load configuration below.
 *
 * _load_config_used is the structure the PE format names IMAGE_LOAD_CONFIG_DIRECTORY,
 * laid out to the end of its guard fields (the long-jump table); the linker points the
 * image's load configuration directory at it and defines the __guard_* symbols it refers
 * to: the table of valid call targets, its count and the guard flags (absolute values),
 * the address-taken import table and the long-jump table. No SafeSEH table: 32-bit
 * images of this toolchain register no SEH handlers of their own.
 *
 * Written in assembly because the flags field is a 32-bit field holding the value of an
 * absolute symbol, which C cannot express on 64-bit targets. */
#include <stdint.h>

#if defined(__i386__)
#define SP_PTR ".long "
#define SP_SYM(name) "_" #name
#define SP_DISPATCH_JUMP "jmp *%eax\n"
/* The heap flags come before the affinity mask in the 32-bit layout. */
#define SP_HEAP_FLAGS_AND_AFFINITY ".long 0\n" SP_PTR "0\n"
static void __fastcall GuardCheckNothing(uintptr_t target) { (void)target; }
#elif defined(__x86_64__)
#define SP_PTR ".quad "
#define SP_SYM(name) #name
#define SP_DISPATCH_JUMP "jmp *%rax\n"
#define SP_HEAP_FLAGS_AND_AFFINITY SP_PTR "0\n.long 0\n"
static void GuardCheckNothing(uintptr_t target) { (void)target; }
#else
#error "Control Flow Guard support is written for x86 and x86-64"
#endif

/* The dispatch routine until the loader replaces it: jumps to the target it is given. */
void sp_guard_dispatch_nothing(void);
__asm__(".text\n"
        ".globl " SP_SYM(sp_guard_dispatch_nothing) "\n"
        ".p2align 4\n" SP_SYM(sp_guard_dispatch_nothing) ":\n" SP_DISPATCH_JUMP);

/* In .00cfg, which the linker merges into the read-only data: the loader makes it
 * writable for the moment it stores the system's routines. */
__attribute__((section(".00cfg"), used)) const uintptr_t __guard_check_icall_fptr =
    (uintptr_t)&GuardCheckNothing;
__attribute__((section(".00cfg"), used)) const uintptr_t __guard_dispatch_icall_fptr =
    (uintptr_t)&sp_guard_dispatch_nothing;

__asm__(".section .rdata,\"dr\"\n"
        ".globl " SP_SYM(_load_config_used) "\n"
        ".p2align 3\n" SP_SYM(_load_config_used) ":\n"
        /* Size of the structure; time stamp; major and minor version */
        ".long 9f - " SP_SYM(_load_config_used) "\n"
        ".long 0\n"
        ".short 0, 0\n"
        /* global flags to clear and to set, critical section time-out */
        ".long 0, 0, 0\n"
        /* de-commit thresholds, lock prefix table, allocation and virtual memory limits */
        SP_PTR "0, 0, 0, 0, 0\n"
        SP_HEAP_FLAGS_AND_AFFINITY
        /* service pack version, dependent load flags */
        ".short 0, 0\n"
        /* edit list, security cookie, SafeSEH handler table and count (none) */
        SP_PTR "0, 0, 0, 0\n"
        /* guard check and dispatch pointers, valid call target table and count, flags */
        SP_PTR SP_SYM(__guard_check_icall_fptr) "\n"
        SP_PTR SP_SYM(__guard_dispatch_icall_fptr) "\n"
        SP_PTR SP_SYM(__guard_fids_table) "\n"
        SP_PTR SP_SYM(__guard_fids_count) "\n"
        ".long " SP_SYM(__guard_flags) "\n"
        /* code integrity: flags, catalog, catalog offset, reserved */
        ".short 0, 0\n"
        ".long 0, 0\n"
        /* address-taken import table and count, long-jump target table and count */
        SP_PTR SP_SYM(__guard_iat_table) ", " SP_SYM(__guard_iat_count) "\n"
        SP_PTR SP_SYM(__guard_longjmp_table) ", " SP_SYM(__guard_longjmp_count) "\n"
        "9:\n"
        ".text\n");
