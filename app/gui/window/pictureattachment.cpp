/*
 * Turns a paste key, the input's context menu or a drop into one prepared picture and shows it.
 * The event filter sits on the input, its viewport and further drop targets; a picture found by
 * pictureIn goes through take, which either attaches it or emits refused. Events without a picture
 * go on to the widget they were meant for. Until takeFrom has set the input, only drops can attach
 * anything.
 */
#include "window/pictureattachment.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

const QString pngType = u"image/png"_s;

} // namespace

PictureAttachment::PictureAttachment(QWidget* parent)
    : QWidget(parent)
    , m_thumbnail(new QLabel(this))
    , m_size(new QLabel(this))
    , m_refusal(new QLabel(this))
{
    setObjectName(u"picture_attachment"_s);
    m_thumbnail->setObjectName(u"attachment_thumbnail"_s);
    m_size->setObjectName(u"attachment_size"_s);
    m_refusal->setObjectName(u"attachment_refusal"_s);
    QPalette palette = m_refusal->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_refusal->setPalette(palette);
    m_refusal->hide();
    auto* remove = new QPushButton(u"移除"_s, this);
    remove->setObjectName(u"btn_remove_picture"_s);
    connect(remove, &QPushButton::clicked, this, &PictureAttachment::clear);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_thumbnail);
    layout->addWidget(m_size);
    layout->addWidget(remove);
    layout->addWidget(m_refusal);
    layout->addStretch();
    // Hidden until attach shows it; clear hides it again.
    hide();
}

void PictureAttachment::takeFrom(QTextEdit* input)
{
    m_input = input;
    input->installEventFilter(this);
    // A text edit's drops arrive at its viewport.
    takeDropsOn(input->viewport());
}

void PictureAttachment::takeDropsOn(QWidget* target)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

void PictureAttachment::attach(const PictureQuestion& picture)
{
    m_picture = picture;
    // The thumbnail comes from the PNG that is sent, not from the copied original: 4096×1024
    // copied is sent as 2048×512 and shown at 256×64. Smaller pictures are enlarged, 16×16 to
    // 64×64.
    const QImage sent = QImage::fromData(QByteArray::fromBase64(picture.base64), "PNG");
    // A thin strip stays within a few thumbnails' width.
    m_thumbnail->setPixmap(QPixmap::fromImage(
        sent.scaled(QSize(256, 64), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_size->setText(u"%1×%2"_s.arg(picture.copiedSize.width()).arg(picture.copiedSize.height()));
    // A refusal concerned the picture before. It goes before attached is emitted, so that a slot
    // can set a new one that stays.
    setRefusal(QString());
    show();
    Q_EMIT attached();
}

void PictureAttachment::clear()
{
    m_picture.reset();
    m_thumbnail->clear();
    m_size->clear();
    setRefusal(QString());
    hide();
}

void PictureAttachment::setRefusal(const QString& why)
{
    m_refusal->setText(why);
    m_refusal->setVisible(!why.isEmpty());
}

bool PictureAttachment::eventFilter(QObject* watched, QEvent* event)
{
    // While the clipboard watcher hides the input group, there is no question to attach it to.
    if (parentWidget() && !parentWidget()->isVisible())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        // With files off, a copied file is no picture here and the key reaches the input.
        if (watched == m_input && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
            if (auto picture = pictureIn(QApplication::clipboard()->mimeData(), false)) {
                take(*picture);
                // The key is consumed even when the picture was refused; otherwise the input would
                // handle the same paste too.
                return true;
            }
        }
        break;
    case QEvent::ContextMenu:
        if (m_input && (watched == m_input || watched == m_input->viewport())
            && holdsPicture(QApplication::clipboard()->mimeData())) {
            pictureMenu(static_cast<QContextMenuEvent*>(event));
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Enter and move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        const QMimeData* data = drag->mimeData();
        // Moves come repeatedly, so this only asks whether there is a picture and leaves decoding
        // to the drop.
        if (data && (holdsPicture(data) || imageFile(data))) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (auto picture = pictureIn(drop->mimeData(), true)) {
            drop->acceptProposedAction();
            take(*picture);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The input's own menu, its paste attaching the copied picture: the input would paste nothing
// of it, and so offers no paste at all.
void PictureAttachment::pictureMenu(QContextMenuEvent* event)
{
    // The caller owns the menu that createStandardContextMenu returns.
    const std::unique_ptr<QMenu> menu(m_input->createStandardContextMenu(event->pos()));
    if (auto* paste = menu->findChild<QAction*>(u"edit-paste"_s)) {
        // Drops the input's own paste, which would otherwise run beside the new one.
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        paste->setEnabled(true);
        connect(paste, &QAction::triggered, this, [this] {
            // The clipboard is read again on the click, as it may have changed while the menu was
            // open.
            if (auto picture = pictureIn(QApplication::clipboard()->mimeData(), false))
                take(*picture);
        });
    }
    menu->exec(event->globalPos());
}

// A picture with a text beside it is the text's rendering (a spreadsheet's cells, a styled
// paragraph), which pastes as the text, as the clipboard watcher asks it.
bool PictureAttachment::holdsPicture(const QMimeData* data)
{
    return data && !data->hasText() && (data->hasFormat(pngType) || data->hasImage());
}

// The optional tells whether there is a picture at all, the Result inside whether it could be made
// ready. Picture data wins over files.
std::optional<Result<PictureQuestion>> PictureAttachment::pictureIn(
    const QMimeData* data, bool files)
{
    if (!data)
        return std::nullopt;
    if (holdsPicture(data)) {
        // A PNG is read from its bytes, scaled as it is decoded, as a copied one is.
        if (data->hasFormat(pngType))
            return PictureQuestion::preparePng(data->data(pngType));
        return PictureQuestion::prepare(qvariant_cast<QImage>(data->imageData()));
    }
    if (!files)
        return std::nullopt;
    const std::optional<QString> path = imageFile(data);
    if (!path)
        return std::nullopt;
    QImageReader reader(*path);
    // A PNG file takes the path that scales while decoding; other formats are read whole first. If
    // the file cannot be read, the reader's null image becomes a failure in prepare.
    if (reader.format() == "png") {
        QFile file(*path);
        if (file.open(QIODevice::ReadOnly))
            return PictureQuestion::preparePng(file.readAll());
    }
    return PictureQuestion::prepare(reader.read());
}

// The first local file dropped that reads as a picture.
std::optional<QString> PictureAttachment::imageFile(const QMimeData* data)
{
    for (const QUrl& url : data->urls()) {
        // Only the format is recognised here, so a damaged file can still be chosen and fail when
        // it is read.
        if (url.isLocalFile() && !QImageReader::imageFormat(url.toLocalFile()).isEmpty())
            return url.toLocalFile();
    }
    return std::nullopt;
}

// A refused picture leaves the one attached earlier in place.
void PictureAttachment::take(const Result<PictureQuestion>& picture)
{
    if (picture)
        attach(*picture);
    else
        Q_EMIT refused(picture.error().message());
}
