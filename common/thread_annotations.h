// Lock annotations for clang's thread-safety analysis (-Wthread-safety).
//
// The headers say which lock guards which field; these macros let clang check it at
// compile time. With any other compiler (g++, the mingw cross-compiler) they expand to
// nothing. This header has no dependencies, so every layer (the platform stand-in, the
// module, tests and tools) may include it.
#pragma once

#if defined(__clang__)
#define SP_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SP_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(x) SP_THREAD_ANNOTATION(capability(x))
// A type that holds a lock for its own lifetime.
#define SCOPED_CAPABILITY SP_THREAD_ANNOTATION(scoped_lockable)
// A field read or written only while the named lock is held.
#define GUARDED_BY(x) SP_THREAD_ANNOTATION(guarded_by(x))
// A pointer field whose pointee is touched only while the named lock is held.
#define PT_GUARDED_BY(x) SP_THREAD_ANNOTATION(pt_guarded_by(x))
// A function the caller must call with the named locks held.
#define REQUIRES(...) SP_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function the caller must call without the named locks (it takes them itself).
#define EXCLUDES(...) SP_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the named locks and returns holding them.
#define ACQUIRE(...) SP_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that releases the named locks.
#define RELEASE(...) SP_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A lock that is always taken before (ACQUIRED_BEFORE) or after (ACQUIRED_AFTER) the named
// locks when a thread holds both; clang checks the order where it sees both taken.
#define ACQUIRED_BEFORE(...) SP_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) SP_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// A function that returns a reference to the named lock.
#define RETURN_CAPABILITY(x) SP_THREAD_ANNOTATION(lock_returned(x))
// Asserts to the analysis that the calling thread holds the lock.
#define ASSERT_CAPABILITY(x) SP_THREAD_ANNOTATION(assert_capability(x))
// Turns the analysis off for one function: every use says at that line why the access
// is safe without the lock.
#define NO_THREAD_SAFETY_ANALYSIS SP_THREAD_ANNOTATION(no_thread_safety_analysis)
