// The transport against servers that try to take more than the exchange: a redirect of the
// credentials to another host, a reply that never ends, an error page that echoes the request.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/CXException.h"
#include "config/CLog.h"
#include "syncml/HttpBuffer.h"
#include "syncml/HttpClient.h"
#include "syncml/SyncTransport.h"
#include "tests/support/ScriptedSyncServer.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kReply = "<SyncML><SyncHdr/><SyncBody><Final/></SyncBody></SyncML>";
// Base64 of "anna:s3cr3t!", as the encoder puts it into the header's Cred.
constexpr const char* kCredData = "YW5uYTpzM2NyM3Qh";

std::string Message() {
  return std::string("<SyncML><SyncHdr><Cred><Meta><Type xmlns=\"syncml:metinf\">syncml:auth-basic</Type></Meta><Data>") +
         kCredData + "</Data></Cred></SyncHdr><SyncBody><Final/></SyncBody></SyncML>";
}

// The string id of the CHttpException that posting `message` to `url` throws; 0 when none.
unsigned PostFailure(const std::string& url, const std::string& message = Message(), std::chrono::milliseconds timeout = 2s) {
  SyncTransportOptions options;
  options.timeout = timeout;
  try {
    HttpSyncTransport(options).Post(url, message);
  } catch (const CHttpException& error) {
    return error.StringId();
  }
  return 0;
}

class HostileServerTransport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CLog::Instance().Open(dir.File("Sync.log"), LOG_DEBUG)); }
  void TearDown() override { CLog::Instance().Close(); }
  std::string Log() const { return ReadFileBytes(dir.File("Sync.log")); }

  TempDir dir;
  ScriptedSyncServer server;
  ScriptedSyncServer elsewhere;
};

}  // namespace

TEST_F(HostileServerTransport, APostIsNeverRedirectedToAnotherHost) {
  // "localhost" is the same machine under another name: to the client another server.
  for (int status : {301, 302}) {
    SCOPED_TRACE(status);
    server.Enqueue(ScriptedReply::Redirect(status, "http://localhost:" + std::to_string(elsewhere.Port()) + "/cgi-bin/x"));
    EXPECT_EQ(PostFailure(server.Url()), 236u);
  }
  EXPECT_EQ(elsewhere.RequestCount(), 0u);
  EXPECT_EQ(server.RequestCount(), 2u);

  // Another port of the same host stays allowed, as for RespURI.
  server.Enqueue(ScriptedReply::Redirect(302, "http://127.0.0.1:" + std::to_string(elsewhere.Port()) + "/moved"));
  elsewhere.Enqueue(ScriptedReply::SyncMl(kReply));
  SyncTransportOptions options;
  options.timeout = 2s;
  EXPECT_EQ(HttpSyncTransport(options).Post(server.Url(), Message()), kReply);
  ASSERT_EQ(elsewhere.RequestCount(), 1u);
  EXPECT_EQ(elsewhere.Requests()[0].body, Message());
}

TEST_F(HostileServerTransport, AGetWithoutBodyMayFollowARedirectToAnotherHost) {
  server.Enqueue(ScriptedReply::Redirect(302, "http://localhost:" + std::to_string(elsewhere.Port()) + "/mirror/p.tgz"));
  elsewhere.Enqueue(ScriptedReply::SyncMl("package", "application/octet-stream"));
  HttpBufferString sink;
  HttpClientOptions options;
  options.timeout = 2s;
  HttpClient client(&sink, options);
  client.SetUrl(server.Url("/p.tgz"));
  client.Send("GET", {});
  EXPECT_EQ(sink.GetText(), "package");
  // A body is refused there even by the client itself.
  server.Enqueue(ScriptedReply::Redirect(302, "http://localhost:" + std::to_string(elsewhere.Port()) + "/x"));
  client.SetUrl(server.Url());
  EXPECT_THROW(client.Send("PUT", "body"), CHttpException);
  EXPECT_EQ(elsewhere.RequestCount(), 1u);
}

TEST_F(HostileServerTransport, AReplyTricklingInNeverOutlastsTheTimeOut) {
  ScriptedReply trickling = ScriptedReply::SyncMl(std::string(200, 'x'));
  trickling.trickle = 200ms;  // never idle for the time-out, but 40 s and more in all
  server.Enqueue(trickling);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(PostFailure(server.Url()), 310u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_NE(Log().find("took longer than its time-out"), std::string::npos) << Log();

  // The whole exchange counts, the redirects it follows included.
  ScriptedReply slowRedirect = ScriptedReply::Redirect(302, server.Url("/again"));
  slowRedirect.delay = 1500ms;
  server.Enqueue(slowRedirect);
  ScriptedReply slowReply = ScriptedReply::SyncMl(kReply);
  slowReply.delay = 1500ms;
  server.Enqueue(slowReply);
  EXPECT_EQ(PostFailure(server.Url()), 310u);
}

TEST_F(HostileServerTransport, AnErrorPageEchoingTheRequestLeavesNoSecretInTheLog) {
  const std::string echo = "<html><pre>POST /cgi-bin/vudireravaz\r\nAuthorization: Basic YW5uYTpzM2NyM3Qh\r\n\r\n" +
                           Message() + "\r\nescaped: &lt;Cred&gt;&lt;Data&gt;" + kCredData +
                           "&lt;/Data&gt;\r\nfrom http://anna:s3cr3t!@127.0.0.1/</pre></html>";
  server.Enqueue(ScriptedReply::Status(500, echo));
  EXPECT_EQ(PostFailure(server.Url()), 115u);
  // The same page as a 200 reply is logged as the received message.
  server.Enqueue(ScriptedReply::SyncMl(echo));
  EXPECT_EQ(PostFailure(server.Url()), 0u);
  // Credentials written into the address.
  server.Enqueue(ScriptedReply::Status(401));
  EXPECT_EQ(PostFailure("http://anna:s3cr3t!@127.0.0.1:" + std::to_string(server.Port()) + "/cgi-bin/vudireravaz"), 115u);

  const std::string log = Log();
  EXPECT_NE(log.find("HTTP status 500"), std::string::npos) << log;
  EXPECT_NE(log.find("HTTP status 401 from http://********@127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("Authorization: ********"), std::string::npos) << log;
  EXPECT_EQ(log.find(kCredData), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
  EXPECT_EQ(log.find("anna"), std::string::npos) << log;
  struct stat info {};
  ASSERT_EQ(::stat(dir.File("Sync.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}
