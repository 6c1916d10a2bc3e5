// Secrets a log line may carry: credentials in URLs and Authorization header values.
#include <gtest/gtest.h>

#include <string>

#include "common/SecretText.h"

namespace {

struct Row {
  std::string text;
  std::string logged;
};

TEST(MaskSecretsInText, UserInformationAndAuthorizationValuesAreMaskedAndNothingElse) {
  const Row rows[] = {
      {"GET https://anna:s3cret@sync.example.test:8443/cgi-bin?a=b@c", "GET https://********@sync.example.test:8443/cgi-bin?a=b@c"},
      {"<a href=\"http://token@host/\">x</a> http://u:p@h", "<a href=\"http://********@host/\">x</a> http://********@h"},
      {"mail anna@example.test, see http://example.test/a@b", "mail anna@example.test, see http://example.test/a@b"},
      {"Authorization: Basic YW5uYTpz\r\nAccept: */*", "Authorization: ********\r\nAccept: */*"},
      {"proxy-AUTHORIZATION:Digest x=1\nnext", "proxy-AUTHORIZATION:********\nnext"},
      {"{\"Authorization\": \"Bearer abc\"}", "{\"Authorization\": ********"},
      {"no authorization here, authorization of x", "no authorization here, authorization of x"},
      {"", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MaskSecretsInText(row.text), row.logged) << row.text;
    EXPECT_EQ(MaskSecretsInText(row.logged), row.logged) << "masked twice: " << row.text;
  }
}

TEST(MaskSecretsInText, HostileTextIsMaskedInLinearTime) {
  std::string hostile;
  for (int i = 0; i < 200000; ++i) hostile += "a://";
  EXPECT_EQ(MaskSecretsInText(hostile), hostile);
  EXPECT_EQ(MaskSecretsInText(std::string(400000, 'a') + "uthorization:"), std::string(400000, 'a') + "uthorization:********");
}

}  // namespace
