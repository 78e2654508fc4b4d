#pragma once
// Which sanitizer this program is built with: g++ says so with __SANITIZE_ADDRESS__ and
// __SANITIZE_THREAD__, clang through __has_feature. ORU_ASAN and ORU_TSAN are 1 or 0.
#if defined(__SANITIZE_ADDRESS__)
#define ORU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORU_ASAN 1
#endif
#endif
#ifndef ORU_ASAN
#define ORU_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define ORU_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORU_TSAN 1
#endif
#endif
#ifndef ORU_TSAN
#define ORU_TSAN 0
#endif
