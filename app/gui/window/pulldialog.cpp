#include "window/pulldialog.h"

#include "pull/pullworker.h"
#include "text/bytesize.h"
#include "text/durationtext.h"
#include "text/servertext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const DurationText::Units timeUnits { u"%1 小时"_s, u"%1 分"_s, u"%1 秒"_s, u" "_s };

} // namespace

PullDialog::PullDialog(QWidget* parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
    , m_start(new QPushButton(u"拉取"_s, this))
    , m_progress(new QProgressBar(this))
    , m_status(new QLabel(this))
    , m_cancel(new QPushButton(u"取消"_s, this))
    , m_worker(new PullWorker(this))
{
    setWindowTitle(u"拉取模型"_s);
    m_name->setObjectName(u"edit_model_name"_s);
    m_name->setPlaceholderText(u"模型名称，例如 llama3.2"_s);
    m_progress->setObjectName(u"progress_pull"_s);
    m_progress->setRange(0, 100);
    // No figure yet: an empty bar rather than a "0%" that claims a start.
    m_progress->reset();
    m_start->setObjectName(u"btn_pull_start"_s);
    m_start->setDefault(true);
    m_status->setObjectName(u"label_pull_status"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    // The dialog keeps the width it has: a status without spaces is cut at the right edge rather
    // than stretching the dialog to its length.
    m_status->setSizePolicy(QSizePolicy::Ignored, m_status->sizePolicy().verticalPolicy());
    m_cancel->setObjectName(u"btn_cancel_pull"_s);
    // Enter starts the pull, whichever button has the focus.
    m_cancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* name = new QHBoxLayout;
    name->addWidget(m_name);
    name->addWidget(m_start);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(name);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    resize(480, sizeHint().height());

    // Enter in the name field reaches the dialog, which presses the default button.
    connect(m_start, &QPushButton::clicked, this, &PullDialog::start);
    connect(m_cancel, &QPushButton::clicked, this, &PullDialog::cancelOrClose);
    connect(m_worker, &PullWorker::progress, this, &PullDialog::showProgress);
    connect(m_worker, &PullWorker::ended, this, &PullDialog::ended);
}

void PullDialog::start()
{
    const QString model = m_name->text().trimmed();
    if (m_pulling || model.isEmpty())
        return;
    m_model = model;
    m_progress->reset();
    m_status->setText(u"正在连接…"_s);
    setPulling(true);
    m_worker->pull(model);
}

void PullDialog::cancelOrClose()
{
    if (!m_pulling) {
        reject();
        return;
    }
    m_worker->cancel();
    setPulling(false);
    m_status->setText(u"已取消（服务器保留已下载的部分，下次继续）"_s);
}

void PullDialog::done(int result)
{
    if (m_pulling) {
        m_worker->cancel();
        setPulling(false);
        m_status->setText(u"已取消"_s);
    }
    QDialog::done(result);
}

void PullDialog::showProgress(const PullMeter::Reading& reading)
{
    if (!m_pulling) // queued before a cancel
        return;
    if (reading.total > 0)
        m_progress->setValue(reading.percent());
    QString text = ServerText::line(reading.status);
    if (reading.total != 0) // a layer's figures that are not known show as such
        text += u" · %1/%2"_s.arg(
            ByteSize::text(reading.completed, u"未知"), ByteSize::text(reading.total, u"未知"));
    if (reading.rate)
        text += u" · %1/s"_s.arg(ByteSize::text(*reading.rate, u"未知"));
    if (reading.remaining)
        text += u" · 剩余 %1"_s.arg(DurationText::text(*reading.remaining, timeUnits));
    m_status->setText(text);
}

void PullDialog::ended(const Result<void>& result)
{
    if (!m_pulling)
        return;
    setPulling(false);
    if (result) {
        m_progress->setValue(100);
        m_status->setText(u"拉取完成: "_s + ServerText::line(m_model));
        Q_EMIT pulled(m_model);
    } else {
        m_status->setText(u"拉取失败: "_s + ServerText::line(result.error().message()));
    }
}

void PullDialog::setPulling(bool pulling)
{
    m_pulling = pulling;
    m_name->setReadOnly(pulling);
    m_start->setEnabled(!pulling);
    // Once a pull has ended there is nothing left to cancel.
    m_cancel->setText(pulling ? u"取消"_s : u"关闭"_s);
}
