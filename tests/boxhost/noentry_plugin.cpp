// A shared library that is not a plug-in: it has no plugin_exec.
extern "C" __attribute__((visibility("default"))) int not_a_plugin()
{
	return 0;
}
