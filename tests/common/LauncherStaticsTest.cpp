/*
 * Checks the launcher's global start-up values: the click-id value name, the config address built
 * from the CDN host, the empty collector list and the null JSON value.
 */
#include "LauncherStatics.h"

#include "BuildConfig.h"
#include "TextUtils.h"

#include <gtest/gtest.h>

TEST(LauncherStaticsTest, StartUpValues_NameTheGameAndTheContentNetwork) {
    EXPECT_EQ(g_clickIdValueName, L"47203_ClickId");
    EXPECT_EQ(g_vcRedistConfigUrl,
              "https://" + WideToUtf8(BuildConfig::kCdnHost) + "/tool/pcgame/vc_redist_config.json");
    EXPECT_TRUE(g_collectorList.empty());
    EXPECT_TRUE(g_nullJsonValue.isNull());
}
