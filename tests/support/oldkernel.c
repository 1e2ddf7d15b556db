// oldkernel PROGRAM [ARGS...]: runs PROGRAM as on an older kernel than this
// machine's: a seccomp filter, inherited by every process it starts, makes
// these calls fail with ENOSYS: pidfd_open, pidfd_send_signal and pidfd_getfd
// (Linux 5.3), close_range (5.9) and fallocate (2.6.23).
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define NATIVE_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define NATIVE_ARCH AUDIT_ARCH_AARCH64
#elif defined(__i386__)
#define NATIVE_ARCH AUDIT_ARCH_I386
#else
#error "oldkernel: no seccomp architecture known for this machine"
#endif

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		fprintf(stderr, "usage: oldkernel PROGRAM [ARGS...]\n");
		return 2;
	}
	struct sock_filter filter[] = {
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 1, 0),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 5, 0),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 4, 0),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 3, 0),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 2, 0),
	    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_getfd, 1, 0),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
	};
	struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
	{
		fprintf(stderr, "oldkernel: cannot install the filter: %s\n", strerror(errno));
		return 125;
	}
	// The filter must hold, or a run under it would prove nothing.
	if (syscall(SYS_pidfd_open, getpid(), 0) >= 0 || errno != ENOSYS)
	{
		fprintf(stderr, "oldkernel: pidfd_open still works under the filter\n");
		return 125;
	}
	execvp(argv[1], argv + 1);
	fprintf(stderr, "oldkernel: cannot run %s: %s\n", argv[1], strerror(errno));
	return 127;
}
