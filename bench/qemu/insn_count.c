/* A qemu TCG plug-in that counts the guest instructions a program executes and,
 * for 32-bit PowerPC guests, how many of them use the floating-point unit
 * (which the box's kernel emulates, each one a trap). Written at exit as
 *   instructions N
 *   floating-point N
 * to the file named by out=PATH (standard error without it).
 * The counters are inline adds, not atomic: count single-threaded programs. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

static uint64_t instructions;
static uint64_t floatingPoint;
static const char* outPath;
static int powerpc;

/* The PowerPC floating-point opcodes: the primary opcodes of lfs, lfsu, lfd,
 * lfdu, stfs, stfsu, stfd, stfdu (48-55) and of the arithmetic, compare, move
 * and FPSCR forms (59, 63), and the indexed loads and stores under 31. */
static int usesFpu(const unsigned char* code)
{
	const uint32_t word = (uint32_t)code[0] << 24 | (uint32_t)code[1] << 16 | (uint32_t)code[2] << 8 | code[3];
	const unsigned primary = word >> 26;
	if ((primary >= 48 && primary <= 55) || primary == 59 || primary == 63)
		return 1;
	if (primary == 31)
	{
		switch ((word >> 1) & 0x3FF)
		{
		case 535: /* lfsx */
		case 567: /* lfsux */
		case 599: /* lfdx */
		case 631: /* lfdux */
		case 663: /* stfsx */
		case 695: /* stfsux */
		case 727: /* stfdx */
		case 759: /* stfdux */
		case 983: /* stfiwx */
			return 1;
		}
	}
	return 0;
}

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
	(void)id;
	const size_t n = qemu_plugin_tb_n_insns(tb);
	qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &instructions, n);
	if (!powerpc)
		return;
	for (size_t i = 0; i < n; ++i)
	{
		struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
		if (qemu_plugin_insn_size(insn) == 4 && usesFpu(qemu_plugin_insn_data(insn)))
			qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &floatingPoint, 1);
	}
}

static void finished(qemu_plugin_id_t id, void* data)
{
	(void)id;
	(void)data;
	FILE* out = outPath ? fopen(outPath, "w") : stderr;
	if (!out)
	{
		perror(outPath);
		return;
	}
	fprintf(out, "instructions %llu\n", (unsigned long long)instructions);
	if (powerpc)
		fprintf(out, "floating-point %llu\n", (unsigned long long)floatingPoint);
	if (out != stderr)
		fclose(out);
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv)
{
	for (int i = 0; i < argc; ++i)
	{
		if (strncmp(argv[i], "out=", 4) == 0)
			outPath = argv[i] + 4;
		else
		{
			fprintf(stderr, "insn_count: unknown argument %s\n", argv[i]);
			return -1;
		}
	}
	/* "ppc" only: ppc64's instructions are counted, not classified. */
	powerpc = strcmp(info->target_name, "ppc") == 0;
	qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
	qemu_plugin_register_atexit_cb(id, finished, NULL);
	return 0;
}
