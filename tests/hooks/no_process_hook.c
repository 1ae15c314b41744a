/* A hook library without Process: loading it must fail. */
int Configure(void **context, int argc, char *argv[]) {
    (void)argc;
    (void)argv;
    *context = 0;
    return 0;
}
