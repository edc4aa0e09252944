#include "ui/tfm_about.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <iterator>

#include "ui/picture.h"
#include "ui/tfm_start.h"
#include "ui/url_opener.h"

namespace kq {
namespace {

// Bounds inclusive, in picture pixels, where the contacts are printed on the picture.
struct Area {
  int left, right, top, bottom;
  bool Contains(QPoint p) const {
    return p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom;
  }
};

struct ContactArea {
  Contact contact;
  Area area;
};

// In the order they are tested.
constexpr ContactArea kContactAreas[] = {
    {Contact::kMail, {142, 341, 232, 262}},
    {Contact::kWeb, {142, 370, 318, 345}},
    {Contact::kWeb2, {142, 370, 346, 372}},
    {Contact::kMessaging, {142, 255, 200, 230}},
    {Contact::kShop, {142, 260, 288, 317}},
};
static_assert(std::size(kContactAreas) == kContactCount);

// The two web sites share one hand area that starts a row lower than their clickable areas.
constexpr Area kWebHandArea = {142, 370, 319, 372};

}  // namespace

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TfmAbout"));
  setWindowTitle(QString::fromUtf8("关于"));
  setFixedSize(TfmStart::kWidth, TfmStart::kHeight);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, TfmStart::kWidth, TfmStart::kHeight);
  Image1->setMouseTracking(true);  // moves without a button pressed set the cursor
  Image1->installEventFilter(this);
  const QImage picture = LoadBuiltInPicture();
  if (!picture.isNull()) Image1->setPixmap(QPixmap::fromImage(picture));
}

std::optional<Contact> TfmAbout::ContactAt(QPoint p) {
  for (const ContactArea& c : kContactAreas) {
    if (c.area.Contains(p)) return c.contact;
  }
  return std::nullopt;
}

bool TfmAbout::HandAt(QPoint p) {
  for (const ContactArea& c : kContactAreas) {
    if (c.contact == Contact::kWeb || c.contact == Contact::kWeb2) continue;
    if (c.area.Contains(p)) return true;
  }
  return kWebHandArea.Contains(p);
}

void TfmAbout::Image1MouseMove(QPoint p) {
  if (HandAt(p)) {
    Image1->setCursor(Qt::PointingHandCursor);
  } else {
    Image1->unsetCursor();
  }
}

void TfmAbout::Image1MouseDown(Qt::MouseButton button, QPoint p) {
  if (button != Qt::LeftButton) return;
  // A link the desktop cannot open: nothing is shown.
  if (const std::optional<Contact> contact = ContactAt(p)) {
    const QUrl url = ContactUrl(*contact);
    if (!url.isEmpty()) UrlOpener::Open(url);
  }
}

void TfmAbout::FormResize() {
  // The picture is the window: it keeps the picture's size.
  if (size() != QSize(TfmStart::kWidth, TfmStart::kHeight)) {
    resize(TfmStart::kWidth, TfmStart::kHeight);
  }
}

bool TfmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Image1) {
    if (event->type() == QEvent::MouseMove) {
      Image1MouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      Image1MouseDown(mouse->button(), mouse->position().toPoint());
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmAbout::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

}  // namespace kq
