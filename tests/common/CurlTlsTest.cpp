#include "CurlTls.h"

#include "BuildConfig.h"
#include "CurlHandle.h"
#include "PathUtils.h"
#include "StandinServer.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

TEST(CurlTlsTest, BuildCaFilePath_BareNameLiesBesideTheExecutable) {
    EXPECT_EQ(BuildCaFilePath(), WideToUtf8(GetExeDir()) + BuildConfig::kCaFile);
}

TEST(CurlTlsTest, ApplyTlsVerification_TrustsTheBuildsCaWithChecksOn) {
    StandinServer server;
    server.putFile("/ok.txt", "ok");
    UniqueCurlEasy curl(curl_easy_init());
    ASSERT_TRUE(curl);
    // Verification is applied before the URL is set. NOBODY sends a HEAD request, so the test
    // checks only the status.
    ASSERT_TRUE(ApplyTlsVerification(curl.get()));
    curl_easy_setopt(curl.get(), CURLOPT_URL, server.url("cdn", "/ok.txt").c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);

    CURLcode code = curl_easy_perform(curl.get());

    ASSERT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    EXPECT_EQ(status, 200);
}
