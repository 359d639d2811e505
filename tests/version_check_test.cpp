// The version check at start against a local HTTPS server on 127.0.0.1 that the test runs
// itself, with a certificate made for the run and trusted for this process only.
#include "support/Fixtures.h"
#include "windows/MainState.h"
#include "windows/Program.h"
#include "windows/VersionCheck.h"
#include "windows/main.h"

#include <QFile>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace {

// A self-signed certificate for 127.0.0.1, made with openssl for this run.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};

std::optional<TestCertificate> make_certificate(const QString& folder) {
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                            "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return std::nullopt;
  QFile cert(folder + "/cert.pem");
  QFile key(folder + "/key.pem");
  if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return std::nullopt;
  TestCertificate made{QSslCertificate(&cert, QSsl::Pem), QSslKey(&key, QSsl::Ec, QSsl::Pem)};
  if (made.certificate.isNull() || made.key.isNull()) return std::nullopt;
  return made;
}

// Answers every request with one scripted response, or never answers at all.
class LocalHttpsServer : public QObject {
 public:
  explicit LocalHttpsServer(const TestCertificate& made) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(made.certificate);
    config.setPrivateKey(made.key);
    server_.setSslConfiguration(config);
    // A connection is pending once its handshake is over.
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        serve(socket);
      }
    });
  }
  bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
  quint16 port() const { return server_.serverPort(); }
  QString url(const QString& path = VersionCheckPath) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }

  std::optional<QByteArray> response;  // none: never answers
  std::map<QByteArray, QByteArray> responseFor;  // by path, before `response`
  int connections = 0;  // secure connections made
  int requests = 0;
  QByteArray lastRequest;
  std::function<void()> onRequest;  // runs when a request has arrived whole

 private:
  void serve(QTcpSocket* socket) {
    auto* received = new QByteArray;
    QObject::connect(socket, &QObject::destroyed, [received] { delete received; });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
      *received += socket->readAll();
      if (!received->contains("\r\n\r\n")) return;
      ++requests;
      lastRequest = *received;
      received->clear();
      if (onRequest) onRequest();
      const QByteArray path = lastRequest.split(' ').value(1);
      const auto byPath = responseFor.find(path);
      const std::optional<QByteArray> answer = byPath != responseFor.end() ? byPath->second : response;
      if (answer) {
        socket->write(*answer);
        socket->disconnectFromHost();
      }
    });
  }

  QSslServer server_;
};

QByteArray http_response(const QByteArray& statusLine, const QByteArray& body, const QByteArray& headers = {}) {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Type: text/plain\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

// Runs the event loop until a timer of `ms` has fired: whatever was due by then has run.
bool run_events_for(int ms) {
  bool past = false;
  QTimer::singleShot(ms, formMain, [&past] { past = true; });
  return QTest::qWaitFor([&past] { return past; }, 60000);
}

class VersionCheck : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
    ASSERT_TRUE(QSslSocket::supportsSsl()) << "Qt's TLS backend did not load";
    ASSERT_TRUE(folder_.isValid());
    made_ = make_certificate(folder_.path());
    ASSERT_TRUE(made_) << "openssl could not make the test certificate";
    server_.emplace(*made_);
    ASSERT_TRUE(server_->listen());
    // Generous for a loaded machine; the test of our time-out lowers it.
    VersionCheckTimeoutMs = 30000;
    WebVersion.clear();
    saved_ = QSslConfiguration::defaultConfiguration();
  }

  void TearDown() override {
    WindowTest::TearDown();
    qunsetenv("RIVO_VERSION_URL");
    QSslConfiguration::setDefaultConfiguration(saved_);
  }

  // This process only: the test's certificate becomes a trusted root.
  void trust_test_certificate() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(made_->certificate);
    QSslConfiguration::setDefaultConfiguration(config);
  }

  // Starts the program with the check due soon after start.
  void start_against(const QString& url) {
    VersionCheckDelayMs = ShortDelayMs;
    start_with_product_delay(url);
  }
  void start_with_product_delay(const QString& url) {
    qputenv("RIVO_VERSION_URL", url.toUtf8());
    versionCheck = true;
    start_program();
    // Connected after the window's own handlers, so it runs once they have.
    outcome_ = false;
    QObject::connect(formMain->NetHTTPRequest1, &THTTPRequest::RequestCompleted, formMain, [this] { mark_outcome(); });
    QObject::connect(formMain->NetHTTPRequest1, &THTTPRequest::RequestFailed, formMain, [this] { mark_outcome(); });
    formMain->show();
  }

  // Runs the event loop until the request has ended and the window has handled its end.
  bool wait_for_outcome() { return QTest::qWaitFor([this] { return outcome_; }, 60000); }

  // After the outcome the event loop runs well past the check's delay, so a check scheduled
  // again by any means has been made by then: none was, and nothing else was shown.
  void expect_no_second_check() {
    ASSERT_TRUE(run_events_for(4 * VersionCheckDelayMs));
    // A request made meanwhile is let end, so the server has counted it or its error is shown.
    const auto requestOpen = [] {
      const auto replies = formMain->NetHTTPClient1->findChildren<QNetworkReply*>();
      return std::any_of(replies.begin(), replies.end(), [](const QNetworkReply* r) { return !r->isFinished(); });
    };
    const bool secondRequest = requestOpen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !requestOpen(); }, 60000)) << "a second request never ended";
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(secondRequest) << "a second request was on its way";
    EXPECT_EQ(server().requests, requestsAtOutcome_) << "asked again after the outcome";
    EXPECT_EQ(ui().messages, messagesAtOutcome_) << "shown after the outcome";
    EXPECT_FALSE(formMain->TimerCheckWebVersion->isActive()) << "the timer would tick again";
  }

  static constexpr int ShortDelayMs = 20;

  LocalHttpsServer& server() { return *server_; }

 private:
  QTemporaryDir folder_;
  QSslConfiguration saved_;
  std::optional<TestCertificate> made_;
  std::optional<LocalHttpsServer> server_;
  bool outcome_ = false;
  int requestsAtOutcome_ = 0;
  QStringList messagesAtOutcome_;

  // What the first outcome left; a later one is a second check.
  void mark_outcome() {
    if (outcome_) return;
    outcome_ = true;
    requestsAtOutcome_ = server_->requests;
    messagesAtOutcome_ = ui().messages;
  }
};

TEST_F(VersionCheck, StartArmsTheOneShotCheck) {
  trust_test_certificate();
  start_with_product_delay(server().url());
  EXPECT_TRUE(formMain->TimerCheckWebVersion->isActive());
  EXPECT_TRUE(formMain->TimerCheckWebVersion->isSingleShot());
  EXPECT_EQ(formMain->TimerCheckWebVersion->interval(), 1000);
  EXPECT_EQ(formMain->NetHTTPRequest1->Method, "GET");
  EXPECT_EQ(formMain->NetHTTPRequest1->URL, server().url());
  EXPECT_EQ(server().requests, 0) << "nothing is asked before the event loop runs";
}

TEST_F(VersionCheck, AnswerOf200IsStoredAndNothingShown) {
  trust_test_certificate();
  server().response = http_response("200 OK", "1.2.3\n");
  start_against(server().url());
  ASSERT_TRUE(wait_for_outcome());
  expect_no_second_check();
  EXPECT_EQ(WebVersion, "1.2.3\n");
  EXPECT_TRUE(ui().messages.isEmpty());
  EXPECT_EQ(server().requests, 1);
  EXPECT_TRUE(server().lastRequest.startsWith("GET /download/r-ivo-version.php HTTP/1.1\r\n"))
      << server().lastRequest.toStdString();
  EXPECT_FALSE(formMain->TimerCheckWebVersion->isActive());
}

TEST_F(VersionCheck, OtherStatusShowsItsTextOnce) {
  trust_test_certificate();
  WebVersion = "kept";
  server().response = http_response("404 Not Found", "no such page");
  start_against(server().url());
  ASSERT_TRUE(wait_for_outcome());
  expect_no_second_check();
  EXPECT_EQ(ui().messages, QStringList{"Error: Not Found"});
  EXPECT_EQ(WebVersion, "kept");
  EXPECT_EQ(server().requests, 1);
}

TEST_F(VersionCheck, RefusedConnectionIsTheDefaultErrorReportOnce) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  start_against(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(VersionCheckPath));
  ASSERT_TRUE(wait_for_outcome());
  expect_no_second_check();
  EXPECT_EQ(ui().messages, QStringList{"Connection refused"});
}

TEST_F(VersionCheck, ServerThatNeverAnswersEndsAtOurTimeOutOnceAndWindowsStayResponsive) {
  trust_test_certificate();
  VersionCheckTimeoutMs = 1500;
  // The secure connection is made before the check, so all of our time-out goes to waiting
  // for the answer and none to a handshake that a loaded machine makes slowly.
  VersionCheckDelayMs = 3600 * 1000;
  start_with_product_delay(server().url());
  // Offered as the request itself offers them, else the request opens a connection of its own.
  QSslConfiguration offers = QSslConfiguration::defaultConfiguration();
  offers.setAllowedNextProtocols({QSslConfiguration::ALPNProtocolHTTP2, QSslConfiguration::NextProtocolHttp1_1});
  formMain->NetHTTPClient1->connectToHostEncrypted("127.0.0.1", server().port(), offers);
  ASSERT_TRUE(QTest::qWaitFor([this] { return server().connections == 1; }, 60000));
  formMain->TimerCheckWebVersion->start(0);
  // A check scheduled again after the outcome would come soon, and the wait past it stays short.
  VersionCheckDelayMs = ShortDelayMs;
  // While the request waits for its answer, the windows handle the user.
  server().onRequest = [] {
    QTimer::singleShot(0, formMain, [] {
      QListWidget* cats = formMain->lstCategory;
      QTest::mouseClick(cats->viewport(), Qt::LeftButton, {}, cats->visualItemRect(cats->item(0)).center());
    });
  };
  ASSERT_TRUE(wait_for_outcome());
  EXPECT_EQ(CurrentCategory, "Gain") << "a click during the request was handled";
  EXPECT_GT(formMain->lstEffects->count(), 0);
  expect_no_second_check();
  EXPECT_EQ(ui().messages, QStringList{"No answer from 127.0.0.1 within 1.5 s"});
  EXPECT_EQ(server().requests, 1);
  EXPECT_EQ(server().connections, 1) << "the request went over the connection made before";
  EXPECT_TRUE(WebVersion.isEmpty());
}

TEST_F(VersionCheck, CertificateIsVerified) {
  server().response = http_response("200 OK", "1.2.3");
  start_against(server().url());  // the test's certificate is not trusted here
  ASSERT_TRUE(wait_for_outcome());
  expect_no_second_check();
  ASSERT_EQ(ui().messages.size(), 1);
  EXPECT_TRUE(ui().messages[0].startsWith("SSL handshake failed")) << ui().messages[0].toStdString();
  EXPECT_TRUE(WebVersion.isEmpty());
  EXPECT_EQ(server().requests, 0);
}

TEST_F(VersionCheck, OfALongAnswerTheFirst64KiBAreStoredAndNothingShown) {
  trust_test_certificate();
  const QByteArray start = "9.9.9\n" + QByteArray(64 * 1024 - 6, 'v');
  server().response = http_response("200 OK", start + QByteArray(4 * 1024 * 1024, 'w'));
  start_against(server().url());
  ASSERT_TRUE(wait_for_outcome());
  expect_no_second_check();
  EXPECT_TRUE(ui().messages.isEmpty()) << ui().messages.join("|").toStdString();
  EXPECT_EQ(WebVersion.size(), 64 * 1024);
  EXPECT_EQ(WebVersion, QString::fromLatin1(start));
}

TEST_F(VersionCheck, LongStatusTextIsCutInTheMessage) {
  trust_test_certificate();
  WebVersion = "kept";
  server().response = http_response("500 " + QByteArray(40000, 'x'), "");
  start_against(server().url());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !ui().messages.isEmpty(); }, 60000));
  const QString cut = "Error: " + QString(80, 'x') + "... (40000 bytes)";
  EXPECT_EQ(ui().messages, QStringList{cut});
  EXPECT_EQ(WebVersion, "kept");
}

// Only 200 is an answer to store; the client's own redirect handling applies.
TEST_F(VersionCheck, SuccessOtherThan200AndRedirects) {
  trust_test_certificate();
  const QByteArray path = VersionCheckPath;
  const struct {
    const char* what;
    std::map<QByteArray, QByteArray> responses;
    QString webVersion;
    QStringList messages;
  } cases[] = {
      {"202", {{path, http_response("202 Accepted", "1.2.3")}}, "kept", {"Error: Accepted"}},
      {"204", {{path, http_response("204 No Content", "")}}, "kept", {"Error: No Content"}},
      {"redirect on the same server, followed",
       {{path, http_response("302 Found", "", "Location: /newer.php\r\n")},
        {"/newer.php", http_response("200 OK", "2.0.0")}},
       "2.0.0",
       {}},
      {"redirect to plain http, not followed",
       {{path, http_response("301 Moved Permanently", "", "Location: http://127.0.0.1:9/v\r\n")}},
       "kept",
       {"Error: Moved Permanently"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebVersion = "kept";
    server().responseFor = c.responses;
    start_against(server().url());
    EXPECT_TRUE(wait_for_outcome());
    expect_no_second_check();
    EXPECT_EQ(WebVersion, c.webVersion);
    EXPECT_EQ(ui().messages, c.messages);
    destroy_windows();
    started_ = false;
    ui().messages.clear();
  }
}

class VersionCheckSkipped : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_scripted_backend();
  }
  void TearDown() override {
    WindowTest::TearDown();
    qunsetenv("RIVO_VERSION_URL");
  }
};

TEST_F(VersionCheckSkipped, WithoutAnAddressOneLogLineSaysSo) {
  qunsetenv("RIVO_VERSION_URL");
  if (!version_check_address().isEmpty()) GTEST_SKIP() << "this build names a version server";
  VersionCheckDelayMs = 20;
  versionCheck = true;
  start_program();
  formMain->show();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !log().filter("Version check").isEmpty(); }, 60000));
  ASSERT_TRUE(run_events_for(4 * VersionCheckDelayMs));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(log().filter("Version check").size(), 1);
  EXPECT_TRUE(log().contains("Version check skipped: this build names no version server"));
  EXPECT_TRUE(ui().messages.isEmpty());
  EXPECT_FALSE(formMain->TimerCheckWebVersion->isActive()) << "a second tick would come";
}

TEST_F(VersionCheckSkipped, AddressThatIsNotHttpsIsNotAsked) {
  qputenv("RIVO_VERSION_URL", "http://127.0.0.1:9/download/r-ivo-version.php");
  VersionCheckDelayMs = 20;
  versionCheck = true;
  start_program();
  formMain->show();
  EXPECT_TRUE(QTest::qWaitFor([this] { return !log().filter("Version check").isEmpty(); }, 60000));
  ASSERT_TRUE(run_events_for(4 * VersionCheckDelayMs));
  EXPECT_EQ(log().filter("Version check"),
            QStringList{"Version check skipped: http://127.0.0.1:9/download/r-ivo-version.php is not an https address"});
  EXPECT_TRUE(ui().messages.isEmpty());
}

}  // namespace
