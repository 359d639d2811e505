// The one-shot check of the newest version on the maker's web server: the request component
// of the main window and the address it asks.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

inline constexpr const char* VersionCheckPath = "/download/r-ivo-version.php";
// How long after start the check is made; tests lower it.
extern int VersionCheckDelayMs;
// Our own bound on the whole exchange; tests lower it.
extern int VersionCheckTimeoutMs;
// At most this much of an answer's body is read; the rest is not fetched.
extern qint64 VersionAnswerLimitBytes;

// RIVO_VERSION_URL when it is set, else https://<host of the build setting><path>; empty when
// the build names no host.
QString version_check_address();

// One answer of the server: status code, status text, body.
struct THTTPResponse {
  int StatusCode = 0;
  QString StatusText;
  QString ContentAsString;
};

// A request bound to its client. Execute starts it and returns; RequestCompleted follows
// when the server answered with a status, RequestFailed with the client's text when the
// request could not be made at all (no connection, secure connection refused, no answer in
// time).
class THTTPRequest : public QObject {
  Q_OBJECT
 public:
  THTTPRequest(QNetworkAccessManager* client, QObject* parent);
  ~THTTPRequest() override;

  QString Method;
  QString URL;

  void Execute();

 signals:
  void RequestCompleted(const THTTPResponse& response);
  void RequestFailed(const QString& error);

 private:
  void finish(QNetworkReply* reply);

  QNetworkAccessManager* client_;
  QPointer<QNetworkReply> reply_;
  QTimer deadline_;
  QString failure_;
  QByteArray body_;
};
