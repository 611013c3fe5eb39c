// NoExport.so: a loadable module without the plug-in entry, for the host's tests.
extern "C" __attribute__((visibility("default"))) int CorvexaTestModuleVersion()
{
    return 1;
}
