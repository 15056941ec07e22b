/* md5tool: prints the MD5 of a file the way md5sum does, through OpenSSL's
 * digest interface with 1 MiB reads. Built for Windows by the install
 * benchmark as the verification step's peer under Wine. */
#include <openssl/evp.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: md5tool FILE\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    enum { kBlock = 1 << 20 };
    unsigned char* buffer = malloc(kBlock);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (buffer == NULL || context == NULL || !EVP_DigestInit_ex(context, EVP_md5(), NULL)) {
        fprintf(stderr, "md5tool: no digest\n");
        return 1;
    }
    size_t read;
    while ((read = fread(buffer, 1, kBlock, file)) > 0)
        EVP_DigestUpdate(context, buffer, read);
    if (ferror(file)) {
        perror(argv[1]);
        return 1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    for (unsigned int i = 0; i < length; ++i)
        printf("%02x", digest[i]);
    printf("  %s\n", argv[1]);
    EVP_MD_CTX_free(context);
    free(buffer);
    fclose(file);
    return 0;
}
