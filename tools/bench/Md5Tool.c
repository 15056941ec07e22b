/* md5tool: prints the MD5 of files the way md5sum does, through OpenSSL's
 * digest interface with 1 MiB reads. Built for Windows by the benchmarks as
 * the launcher's peer under Wine: one FILE, or @LIST for the files named one
 * per line in LIST (too many for a command line). */
#include <openssl/evp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kBlock = 1 << 20 };

static int HashFile(const char* path, unsigned char* buffer, EVP_MD_CTX* context) {
    FILE* file = fopen(path, "rb");
    if (file == NULL || !EVP_DigestInit_ex(context, EVP_md5(), NULL)) {
        perror(path);
        return 1;
    }
    size_t read;
    while ((read = fread(buffer, 1, kBlock, file)) > 0)
        EVP_DigestUpdate(context, buffer, read);
    int failed = ferror(file);
    fclose(file);
    if (failed) {
        perror(path);
        return 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    for (unsigned int i = 0; i < length; ++i)
        printf("%02x", digest[i]);
    printf("  %s\n", path);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: md5tool FILE | md5tool @LIST\n");
        return 2;
    }
    unsigned char* buffer = malloc(kBlock);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (buffer == NULL || context == NULL) {
        fprintf(stderr, "md5tool: no digest\n");
        return 1;
    }
    int failed = 0;
    if (argv[1][0] != '@') {
        failed = HashFile(argv[1], buffer, context);
    } else {
        FILE* list = fopen(argv[1] + 1, "r");
        if (list == NULL) {
            perror(argv[1] + 1);
            return 1;
        }
        char line[4096];
        while (fgets(line, sizeof line, list) != NULL) {
            line[strcspn(line, "\r\n")] = '\0';
            if (line[0] != '\0')
                failed |= HashFile(line, buffer, context);
        }
        fclose(list);
    }
    EVP_MD_CTX_free(context);
    free(buffer);
    return failed;
}
