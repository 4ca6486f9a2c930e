// Clang's thread-safety attributes as macros. The product builds with g++,
// which ignores them; the build check compiles annotated sources with clang
// and -Wthread-safety, so a lock taken in the wrong order or state read
// without its lock fails the suite.
#pragma once

#if defined(__clang__)
#define QD_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QD_THREAD_ANNOTATION(x)
#endif

#define QD_CAPABILITY(x) QD_THREAD_ANNOTATION(capability(x))
#define QD_SCOPED_CAPABILITY QD_THREAD_ANNOTATION(scoped_lockable)
#define QD_GUARDED_BY(x) QD_THREAD_ANNOTATION(guarded_by(x))
#define QD_PT_GUARDED_BY(x) QD_THREAD_ANNOTATION(pt_guarded_by(x))
#define QD_ACQUIRED_BEFORE(...) QD_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define QD_ACQUIRED_AFTER(...) QD_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define QD_REQUIRES(...) QD_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QD_EXCLUDES(...) QD_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QD_ACQUIRE(...) QD_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QD_RELEASE(...) QD_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QD_TRY_ACQUIRE(...) QD_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QD_RETURN_CAPABILITY(x) QD_THREAD_ANNOTATION(lock_returned(x))
#define QD_NO_THREAD_SAFETY_ANALYSIS QD_THREAD_ANNOTATION(no_thread_safety_analysis)
