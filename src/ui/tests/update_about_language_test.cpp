// The main window's small services: the update check against a local HTTP server, the manual,
// the about box's contacts, and the language menu.
#include <gtest/gtest.h>
#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "platform/named_lock.h"
#include "sim/sim_bus.h"
#include "ui/app_windows.h"
#include "ui/links.h"
#include "ui/main_texts.h"
#include "ui/tests/ui_test_support.h"
#include "ui/tfm_about.h"
#include "ui/tfm_main.h"
#include "ui/update_check.h"

namespace kq {
namespace {

using testing::UiEnvironment;
using testing::WaitUntil;

QString U(const char* s) { return QString::fromUtf8(s); }

// Content-Length matches the body. Connection: close, together with the disconnect in Answer, ends
// each exchange after one response.
QByteArray HttpResponse(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\n" +
         "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// Answers every GET with one canned response, or, while held, keeps the requests waiting.
class CannedHttpServer {
 public:
  // newConnection is connected before listen, so no early connection is missed. Listening on
  // loopback without a port lets the system choose one.
  explicit CannedHttpServer(QByteArray response) : response_(std::move(response)) {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { Accept(); });
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
  }
  // Uses the port the system chose, so cases in a loop never share a fixed port.
  QString url() const {
    return QStringLiteral("http://127.0.0.1:%1/version.txt").arg(server_.serverPort());
  }
  int requests() const { return requests_; }
  void set_response(QByteArray response) { response_ = std::move(response); }
  void Hold() { held_ = true; }
  // Answers every held socket in arrival order with the response current at release time.
  void Release() {
    held_ = false;
    for (QTcpSocket* s : waiting_) Answer(s);
    waiting_.clear();
  }
  // Stops listening: the port is then closed, as for a server that is down.
  void Close() { server_.close(); }

 private:
  // Drains every pending connection. Each socket gets its own buffer, shared into the handler, so
  // a request split over several readyRead signals is gathered.
  void Accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        // A request counts once its headers end with a blank line. The "seen" property stops later
        // data on the same socket from counting or answering again.
        if (!buffer->contains("\r\n\r\n") || socket->property("seen").toBool()) return;
        socket->setProperty("seen", true);
        ++requests_;
        if (held_) {
          // The sockets come from nextPendingConnection and are children of the server, so they go
          // away with it.
          waiting_.push_back(socket);
        } else {
          Answer(socket);
        }
      });
    }
  }
  void Answer(QTcpSocket* socket) {
    // disconnectFromHost closes only after the pending response has been written.
    socket->write(response_);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QByteArray response_;
  int requests_ = 0;
  bool held_ = false;
  std::vector<QTcpSocket*> waiting_;
};

// An address where nothing listens.
QString ClosedPortUrl() {
  // Listens to obtain a free port, then closes it, so the returned URL points where nothing
  // listens.
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1/version.txt").arg(port);
}

TEST(UpdateCheckFetch, ResultFollowsTheServersAnswer) {
  UiEnvironment env;
  struct Case {
    const char* name;
    std::optional<QByteArray> response;  // none: a server that never answers
    bool closed_port;
    UpdateCheck::Status status;
    int32_t release;
  };
  const Case cases[] = {
      {"answer", HttpResponse(200, "X=1\r\nKQ-742SN=20190124\r\n"), false,
       UpdateCheck::Status::kOk, 20190124},
      {"answer without the name", HttpResponse(200, "X=1\r\n"), false, UpdateCheck::Status::kOk,
       -1},
      {"not found", HttpResponse(404, "KQ-742SN=20190124"), false,
       UpdateCheck::Status::kHttpError, -1},
      {"server error", HttpResponse(500, "KQ-742SN=20190124"), false,
       UpdateCheck::Status::kHttpError, -1},
      {"no content", HttpResponse(204, ""), false, UpdateCheck::Status::kOk, -1},
      {"too large", HttpResponse(200, QByteArray(UpdateCheck::kMaxBodyBytes + 1, '\n')), false,
       UpdateCheck::Status::kTooLarge, -1},
      {"no answer within the time-out", std::nullopt, false, UpdateCheck::Status::kNetworkError,
       -1},
      {"server down", std::nullopt, true, UpdateCheck::Status::kNetworkError, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty response is never sent, because the server is held and the request waits until the
    // check gives up.
    CannedHttpServer server(c.response.value_or(QByteArray()));
    if (!c.response) server.Hold();
    UpdateCheck check(nullptr, 300);
    std::optional<UpdateCheck::Result> result;
    // A check that has started reports running, and a second Start while it runs is refused.
    ASSERT_TRUE(check.Start(QUrl(c.closed_port ? ClosedPortUrl() : server.url()),
                            [&](const UpdateCheck::Result& r) { result = r; }));
    EXPECT_TRUE(check.running());
    EXPECT_FALSE(check.Start(QUrl(server.url()), [](const UpdateCheck::Result&) {}));
    ASSERT_TRUE(WaitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(check.running());
    EXPECT_EQ(result->status, c.status) << result->error.toStdString();
    EXPECT_EQ(result->release, c.release);
    // On the closed port no request reaches the server; every other case makes exactly one.
    EXPECT_EQ(server.requests(), c.closed_port ? 0 : 1);
  }
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  // The update address comes from KQ742_UPDATE_URL, which must be set before the windows are
  // created. UiEnvironment had cleared it.
  void Start(const QString& update_url) {
    qputenv("KQ742_UPDATE_URL", update_url.toUtf8());
    StartOptions options;
    options.station_folder = env_.station();
    HidEnvironment hid;
    // A bus with no instrument keeps the update check the only activity under test.
    hid.controller = std::make_unique<SimUsbBus>();  // no instrument
    windows_ = CreateWindows(options, std::move(hid));
    main_ = windows_->main.get();
    check_ = main_->findChild<UpdateCheck*>(QStringLiteral("updateCheck"));
    ASSERT_NE(check_, nullptr);
  }
  // Resetting the windows lets a looping test call Start again, and destroys them while env_ still
  // holds its replacements.
  void TearDown() override { windows_.reset(); }

  // Runs one check as the timer would and waits for its end.
  void RunCheck() {
    // Calls the timer's handler directly. The timer stops while a check runs.
    main_->timeGetIPTimer();
    EXPECT_FALSE(main_->timeGetIP->isActive());
    ASSERT_TRUE(WaitUntil([&] { return !check_->running(); }));
  }
  QTimer* timer() const { return main_->timeGetIP; }

  UiEnvironment env_;
  std::unique_ptr<AppWindows> windows_;
  TfmMain* main_ = nullptr;
  UpdateCheck* check_ = nullptr;
};

TEST_F(UpdateCheckTest, NoAddressNoCheck) {
  // With no address the timer never starts, and calling its handler starts no check.
  Start(QString());
  EXPECT_FALSE(timer()->isActive());
  main_->timeGetIPTimer();
  EXPECT_FALSE(check_->running());
}

TEST_F(UpdateCheckTest, AnAnswerEndsTheCheckingWithAtMostOneQuestion) {
  struct Case {
    const char* name;
    QByteArray body;
    bool asks;
  };
  const Case cases[] = {
      {"this release", "KQ-742SN=20190123\r\n", false},
      {"one newer", "NAME=KQ-742\r\nKQ-742SN=20190124\r\n", true},
      {"no release named", "KQ-740SN=20990101\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedHttpServer server(HttpResponse(200, c.body));
    Start(server.url());
    // With an address, the start-up timer runs at 1000 ms.
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 1000);
    env_.dialogs().messages.clear();
    env_.dialogs().answer = QMessageBox::No;

    RunCheck();
    EXPECT_EQ(env_.dialogs().messages,
              c.asks ? QStringList{U(main_texts::kNewerRelease0)} : QStringList{});
    EXPECT_FALSE(timer()->isActive());
    // Should the timer fire once more, nothing is fetched or asked again in this run.
    main_->timeGetIPTimer();
    EXPECT_FALSE(check_->running());
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(env_.dialogs().messages.size(), c.asks ? 1 : 0);
    // Answering No opens no page.
    EXPECT_TRUE(env_.opened_urls().isEmpty());
    TearDown();
  }
}

TEST_F(UpdateCheckTest, UnreachableServerIsAskedAgainEveryMinuteUntilItAnswers) {
  struct Case {
    const char* name;
    bool down;
  };
  for (const Case& c : {Case{"server down", true}, Case{"HTTP 500", false}}) {
    SCOPED_TRACE(c.name);
    CannedHttpServer server(HttpResponse(500, "KQ-742SN=20190124\r\n"));
    Start(c.down ? ClosedPortUrl() : server.url());
    RunCheck();
    // A failed check restarts the timer at 60000 ms and tells the operator nothing.
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 60000);
    EXPECT_TRUE(env_.dialogs().messages.isEmpty());
    EXPECT_EQ(server.requests(), c.down ? 0 : 1);

    if (!c.down) {
      // A minute later the server answers: the question, and the checking ends.
      server.set_response(HttpResponse(200, "KQ-742SN=20190124\r\n"));
      env_.dialogs().answer = QMessageBox::No;
      RunCheck();
      EXPECT_EQ(env_.dialogs().messages, QStringList{U(main_texts::kNewerRelease0)});
      EXPECT_FALSE(timer()->isActive());
    }
    TearDown();
  }
}

TEST_F(UpdateCheckTest, TimerStartsTheCheckAndYesOpensTheDownloadPageInTheChosenLanguage) {
  CannedHttpServer server(HttpResponse(200, "KQ-742SN=20200101\r\n"));
  Start(server.url());
  // The language is switched before the answer, so the question comes in English; Yes then opens
  // the download page.
  main_->menuEnglish->trigger();
  env_.dialogs().answer = QMessageBox::Yes;
  // The timer of the start-up, not a call of the handler.
  ASSERT_TRUE(WaitUntil([&] { return !env_.dialogs().messages.isEmpty(); }));
  EXPECT_EQ(env_.dialogs().messages, QStringList{QStringLiteral("Found new software,download it?")});
  EXPECT_EQ(env_.opened_urls(), QList<QUrl>{DownloadPageUrl()});
  EXPECT_FALSE(timer()->isActive());
}

TEST_F(UpdateCheckTest, OneCheckAtATimeWhileTheWindowStaysLive) {
  CannedHttpServer server(HttpResponse(200, "KQ-742SN=20190124\r\n"));
  server.Hold();
  Start(server.url());
  env_.dialogs().answer = QMessageBox::No;
  // The held server keeps this check running past the handler's return.
  main_->timeGetIPTimer();
  // The handler returned with the request under way.
  EXPECT_TRUE(check_->running());
  ASSERT_TRUE(WaitUntil([&] { return server.requests() == 1; }));
  // A second tick while the check runs neither starts another check nor restarts the timer.
  main_->timeGetIPTimer();
  EXPECT_FALSE(timer()->isActive());
  // Other timers of the window keep running meanwhile.
  const int ticks = main_->display_timeout();
  // The display counter still advances, showing the event loop is not blocked by the waiting
  // request.
  ASSERT_TRUE(WaitUntil([&] { return main_->display_timeout() > ticks; }));
  server.Release();
  ASSERT_TRUE(WaitUntil([&] { return !check_->running(); }));
  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(env_.dialogs().messages.size(), 1);
}

TEST(ManualTest, OpensTheManualBesideTheProgramOrTellsTheOperator) {
  UiEnvironment env;
  const QString manual =
      QDir(QCoreApplication::applicationDirPath()).filePath(U(main_texts::kManualFile));
  // Removed first so the "no file" case starts without the manual.
  QFile::remove(manual);  // left by a run that was cut short
  StartOptions options;
  options.station_folder = env.station();
  HidEnvironment hid;
  hid.controller = std::make_unique<SimUsbBus>();
  std::unique_ptr<AppWindows> windows = CreateWindows(options, std::move(hid));
  struct Case {
    const char* name;
    bool file_there;
    bool desktop_opens;
    bool told;
  };
  const Case cases[] = {
      {"no file", false, true, true},
      {"opened", true, true, false},
      {"no reader", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file_there) testing::WriteAll(manual, "%PDF-1.4\n");
    // Sets whether the desktop reports success when asked to open a file.
    env.set_url_open_result(c.desktop_opens);
    env.dialogs().messages.clear();
    const qsizetype opened_before = env.opened_urls().size();
    windows->main->N1->trigger();
    // Removed after each trigger so every case decides for itself whether the file exists.
    QFile::remove(manual);
    EXPECT_EQ(env.dialogs().messages,
              c.told ? QStringList{U("请检查是否安装了PDF文档阅读器，或者\"KQ-742使用说明书.pdf\""
                                     "不存在！")}
                     : QStringList{});
    if (c.file_there) {
      ASSERT_EQ(env.opened_urls().size(), opened_before + 1);
      EXPECT_EQ(env.opened_urls().back(), QUrl::fromLocalFile(manual));
    } else {
      EXPECT_EQ(env.opened_urls().size(), opened_before);
    }
  }
}

class AboutTest : public ::testing::Test {
 protected:
  // For MouseMove the buttons are NoButton; for a press they are the pressed button. The event
  // goes straight to Image1 in its local coordinates.
  void Send(QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local(p);
    QMouseEvent e(type, local, about_.Image1->mapToGlobal(local), button,
                  type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(about_.Image1, &e);
  }

  // env_ comes first, so the recording URL opener is in place before the about box exists and
  // outlives it.
  UiEnvironment env_;
  TfmAbout about_;
};

TEST_F(AboutTest, PressInAContactAreaOpensItsLink) {
  struct Case {
    QPoint p;
    std::optional<Contact> opens;
  };
  // Areas checked by their corners, all inclusive: mail x 142–341, y 232–262; first web site x
  // 142–370, y 318–345; second y 346–372; messaging x 142–255, y 200–230; shop x 142–260, y
  // 288–317.
  const Case cases[] = {
      // x 141 is left of every area, in every row of them.
      {{141, 215}, std::nullopt},
      {{141, 247}, std::nullopt},
      {{141, 300}, std::nullopt},
      {{141, 330}, std::nullopt},
      {{141, 360}, std::nullopt},
      // The corners of each area, and one step outside.
      {{142, 232}, Contact::kMail},
      {{341, 262}, Contact::kMail},
      {{342, 262}, std::nullopt},
      {{341, 263}, std::nullopt},
      {{142, 231}, std::nullopt},
      {{142, 318}, Contact::kWeb},
      {{370, 345}, Contact::kWeb},
      {{371, 330}, std::nullopt},
      {{142, 346}, Contact::kWeb2},
      {{370, 372}, Contact::kWeb2},
      {{370, 373}, std::nullopt},
      {{142, 200}, Contact::kMessaging},
      {{255, 230}, Contact::kMessaging},
      {{256, 215}, std::nullopt},
      {{142, 199}, std::nullopt},
      {{142, 288}, Contact::kShop},
      {{260, 317}, Contact::kShop},
      {{261, 300}, std::nullopt},
      {{200, 287}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p.x() << "," << c.p.y());
    // The static hit test and an actual press must agree on each point.
    EXPECT_EQ(TfmAbout::ContactAt(c.p), c.opens);
    const qsizetype before = env_.opened_urls().size();
    Send(QEvent::MouseButtonPress, c.p);
    if (c.opens) {
      ASSERT_EQ(env_.opened_urls().size(), before + 1);
      EXPECT_EQ(env_.opened_urls().back(), ContactUrl(*c.opens));
    } else {
      EXPECT_EQ(env_.opened_urls().size(), before);
    }
  }
  // Only the left button opens.
  const qsizetype opened = env_.opened_urls().size();
  // Inside the mail area, yet a right press opens nothing.
  Send(QEvent::MouseButtonPress, {200, 247}, Qt::RightButton);
  EXPECT_EQ(env_.opened_urls().size(), opened);
  // Every contact has a link of its own.
  QList<QUrl> links;
  // Assumes the contacts are numbered 0 to kContactCount - 1.
  for (int i = 0; i < kContactCount; ++i) links << ContactUrl(static_cast<Contact>(i));
  for (const QUrl& link : links) EXPECT_EQ(links.count(link), 1) << link.toString().toStdString();
}

TEST_F(AboutTest, HandCursorOverTheContactsStartsARowLowerForTheWebSites) {
  struct Case {
    QPoint p;
    bool hand;
  };
  // The hand over the web sites starts at y 319, one row below their clickable top of 318. Other
  // areas show the hand wherever they can be clicked.
  const Case cases[] = {
      {{200, 215}, true},  {{141, 215}, false}, {{255, 230}, true},  {{200, 231}, false},
      {{341, 262}, true},  {{342, 247}, false}, {{260, 288}, true},  {{261, 300}, false},
      {{200, 317}, true},  {{200, 318}, false},  // clickable (web site), but no hand yet
      {{370, 319}, true},  {{370, 345}, true},  {{370, 346}, true},  {{370, 372}, true},
      {{371, 372}, false}, {{200, 373}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.p.x() << "," << c.p.y());
    Send(QEvent::MouseMove, c.p, Qt::NoButton);
    EXPECT_EQ(about_.Image1->cursor().shape(), c.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
}

TEST_F(AboutTest, KeepsThePicturesSize) {
  // The requested size is ignored; the dialog and its picture stay at 489 × 458.
  about_.resize(700, 600);
  EXPECT_EQ(about_.size(), QSize(489, 458));
  EXPECT_EQ(about_.Image1->geometry(), QRect(0, 0, 489, 458));
}

TEST(LanguageTest, EnglishChangesTheNextInUseStatusAndTheCaptionOnly) {
  UiEnvironment env;
  // Holding the instrument's named lock first makes the window report the instrument as in use.
  std::unique_ptr<NamedLock> other = TryAcquireNamedLock("KQ-742Device");
  ASSERT_NE(other, nullptr);
  StartOptions options;
  options.simulate = true;
  options.station_folder = env.station();
  HidEnvironment hid = MakeHidEnvironment(true, env.station());
  std::unique_ptr<AppWindows> windows = CreateWindows(options, std::move(hid));
  TfmMain& main = *windows->main;
  QLabel& panel = *main.spSkinStatusPanel2;
  ASSERT_TRUE(WaitUntil([&] { return panel.text() == U("仪器已被占用"); }));

  // Every caption the operator sees, but the window's own.
  auto captions = [&] {
    QStringList texts;
    for (int i = 0; i < main.spDynamicSkinForm1->count(); ++i) {
      texts << main.spDynamicSkinForm1->tabText(i);
    }
    for (QAction* a : main.menuMain->actions()) texts << a->text();
    for (QAction* a : main.menuLanguage->menu()->actions()) texts << a->text();
    texts << main.spSkinStatusPanel3->text() << main.spSkinStatusPanel1->text();
    return texts;
  };
  const QStringList chinese = captions();

  main.menuEnglish->trigger();
  // English is index 2, and the tooltip repeats the window title.
  EXPECT_EQ(main.LanguageIndex, 2);
  EXPECT_TRUE(main.windowTitle().startsWith(U(main_texts::kCaption2)));
  EXPECT_EQ(main.toolTip(), main.windowTitle());
  // What is on show stays; the next showing follows the language.
  EXPECT_EQ(panel.text(), U("仪器已被占用"));
  main.SimPullOut();
  ASSERT_TRUE(WaitUntil([&] { return panel.text() == U("仪器未连接"); }));
  main.SimPlugIn();
  ASSERT_TRUE(WaitUntil([&] { return panel.text() == QStringLiteral("Device already in using"); }));
  // Tabs, menus and the other status panels keep their Chinese captions.
  EXPECT_EQ(captions(), chinese);

  // Each item sets the index of its tag.
  const char* titles[] = {main_texts::kCaption0, main_texts::kCaption1, main_texts::kCaption2};
  QAction* items[] = {main.menuSimpleChinese, main.menuTraditionalChinese, main.menuEnglish};
  // The order 1, 0, 2 makes each trigger change the index from the previous one.
  for (int tag : {1, 0, 2}) {
    items[tag]->trigger();
    EXPECT_EQ(main.LanguageIndex, tag);
    EXPECT_TRUE(main.windowTitle().startsWith(U(titles[tag]))) << tag;
  }
}

}  // namespace
}  // namespace kq
