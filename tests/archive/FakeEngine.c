/* Stands in for an engine DLL that lacks CreateObject. */
__declspec(dllexport) int GetNumberOfFormats(unsigned int* count) {
    *count = 0;
    return 0;
}
