// The value a seccomp filter sees for this architecture's own system calls
// (seccomp_data.arch), for the architectures the game's filter is written
// for: QUIMBERLOSTAN_AUDIT_ARCH. Elsewhere it is left undefined, and the
// game goes without a filter (the build says so when it is configured).
// cmake/arquiteturas.txt gives the value each other architecture must take
// here, and each one's cross build tests that its compiler takes it.
#pragma once

#include <linux/audit.h>

#if defined(__x86_64__) && !defined(__ILP32__)
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__) && defined(__ARMEL__)  // armel and armhf alike
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__s390x__)
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_S390X
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_PPC64LE
#elif defined(__mips64) && defined(__MIPSEL__) && defined(_ABI64) && _MIPS_SIM == _ABI64
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_MIPSEL64
#elif defined(__mips__) && defined(__MIPSEL__) && defined(_ABIO32) && _MIPS_SIM == _ABIO32
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_MIPSEL
#elif defined(__riscv) && __riscv_xlen == 64
#define QUIMBERLOSTAN_AUDIT_ARCH AUDIT_ARCH_RISCV64
#endif
