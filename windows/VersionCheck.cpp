/*
 * Asks a web server once for the newest version. FormCreate stores version_check_address in
 * NetHTTPRequest1 and starts TimerCheckWebVersion, whose timeout runs
 * checkmostrecentversiononwebsite; that method accepts only an https address and then calls
 * Execute. Execute sends the request, gathers the body up to VersionAnswerLimitBytes and arms the
 * deadline. finish emits RequestCompleted or RequestFailed, and a 200 answer becomes WebVersion.
 */
#include "windows/VersionCheck.h"

#include "link/ReplyReader.h"
#include "platform/DesktopServices.h"
#include "windows/Console.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#ifndef RIVO_VERSION_HOST
#define RIVO_VERSION_HOST ""
#endif

int VersionCheckDelayMs = 1000;
int VersionCheckTimeoutMs = 5000;
qint64 VersionAnswerLimitBytes = 64 * 1024;

QString version_check_address() {
  // The variable is used as given; the https check comes later, in
  // checkmostrecentversiononwebsite.
  const QString url = qEnvironmentVariable("RIVO_VERSION_URL");
  if (!url.isEmpty()) return url;
  const QString host = QStringLiteral(RIVO_VERSION_HOST);
  return host.isEmpty() ? QString() : "https://" + host + VersionCheckPath;
}

THTTPRequest::THTTPRequest(QNetworkAccessManager* client, QObject* parent) : QObject(parent), client_(client) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (!reply_) return;
    // With a 5000 ms timeout the text reads "within 5 s". It is set before abort, so finish
    // reports this text instead of the abort's own error.
    failure_ = QStringLiteral("No answer from %1 within %2 s")
                   .arg(QUrl(URL).host())
                   .arg(QString::number(VersionCheckTimeoutMs / 1000.0));
    reply_->abort();
  });
}

THTTPRequest::~THTTPRequest() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
}

void THTTPRequest::Execute() {
  // A request already running is not started again.
  if (reply_) return;
  failure_.clear();
  body_.clear();
  QNetworkReply* reply = client_->sendCustomRequest(QNetworkRequest(QUrl(URL)), Method.toLatin1());
  reply_ = reply;
  // The body is kept up to the bound; once it is reached the rest is not fetched.
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    // Asking only for the room left keeps body_ within the bound: with 60 KiB held of 64 KiB, at
    // most 4 KiB more is read.
    body_ += reply->read(VersionAnswerLimitBytes - body_.size());
    if (body_.size() >= VersionAnswerLimitBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
  deadline_.start(VersionCheckTimeoutMs);
}

void THTTPRequest::finish(QNetworkReply* reply) {
  deadline_.stop();
  // deleteLater keeps the reply valid for the reads below.
  reply_ = nullptr;
  reply->deleteLater();
  if (!failure_.isEmpty()) {
    emit RequestFailed(failure_);
    return;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means no HTTP answer arrived, so the client's error text is reported.
  if (!status.isValid()) {
    emit RequestFailed(reply->errorString());
    return;
  }
  THTTPResponse response;
  response.StatusCode = status.toInt();
  // The server's text goes into a message: cut as pedal text is.
  response.StatusText = quoted_pedal_text(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
  // HTTP/2 carries no reason phrase; the code then stands for it.
  if (response.StatusText.isEmpty()) response.StatusText = QString::number(response.StatusCode);
  if (reply->isOpen()) body_ += reply->read(VersionAnswerLimitBytes - body_.size());
  response.ContentAsString = QString::fromUtf8(body_);
  body_.clear();
  emit RequestCompleted(response);
}

void TformMain::checkmostrecentversiononwebsite() {
  TimerCheckWebVersion->stop();
  const QString address = NetHTTPRequest1->URL;
  if (address.isEmpty()) {
    print_to_console("Version check skipped: this build names no version server");
    return;
  }
  const QUrl url(address);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) {
    print_to_console("Version check skipped: " + address + " is not an https address");
    return;
  }
  NetHTTPRequest1->Execute();
}

void TformMain::WebRequestCompleted(const THTTPResponse& Response) {
  // Any other status, 404 for example, becomes an error message with the server's text or, when
  // there is none, the code.
  if (Response.StatusCode == 200) {
    WebVersion = Response.ContentAsString;
    return;
  }
  show_message("Error: " + Response.StatusText);
}
