/*
 * Lists the models a server has loaded and unloads the selected one. Requests leave as signals
 * emitted on the manager, and replies come back through psSignal and unloadSignal. Each reading
 * passes through ask, which notes it as under way; showModels clears that note, success or
 * failure, and either asks again or starts the timer for the next reading. Unloading leaves the
 * table alone and requests a new reading, so the rows come from the server's replies. The item in
 * column 0 carries the model's unaltered name, on which selection and unloading rely.
 */
#include "window/runningmodelsdialog.h"

#include "query/ollamaapimanager.h"
#include "text/bytesize.h"
#include "text/servertext.h"
#include "window/rowtable.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

RunningModelsDialog::RunningModelsDialog(OllamaApiManager* manager, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_table(new QTableWidget(0, 6, this))
    , m_status(new QLabel(this))
    , m_unload(new QPushButton(u"卸载"_s, this))
    , m_refresh(new QPushButton(u"刷新"_s, this))
{
    setWindowTitle(u"运行中的模型"_s);
    m_table->setObjectName(u"table_running_models"_s);
    // The headings and the cells built in showModels must keep the same order; column 0 must stay
    // the name, which selectedModel reads.
    RowTable::setUp(
        *m_table, { u"名称"_s, u"大小"_s, u"显存"_s, u"处理器"_s, u"上下文"_s, u"到期"_s });
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_status->setObjectName(u"label_running_status"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_unload->setObjectName(u"btn_unload"_s);
    m_refresh->setObjectName(u"btn_refresh"_s);
    // Buttons in a QDialog are auto-default, so Enter could press one, such as 卸载; this prevents
    // it.
    m_unload->setAutoDefault(false);
    m_refresh->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_unload);
    buttons->addWidget(m_refresh);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);
    resize(760, 280);

    using namespace std::chrono_literals;
    // Single shot, because showModels starts the next wait once a reply is in; a repeating timer
    // would not wait for slow replies.
    m_timer.setSingleShot(true);
    m_timer.setInterval(5s);
    connect(&m_timer, &QTimer::timeout, this, &RunningModelsDialog::ask);
    connect(m_refresh, &QPushButton::clicked, this, &RunningModelsDialog::refresh);
    connect(m_unload, &QPushButton::clicked, this, &RunningModelsDialog::unloadSelected);
    connect(m_manager, &OllamaApiManager::psSignal, this, &RunningModelsDialog::showModels);
    connect(m_manager, &OllamaApiManager::unloadSignal, this, &RunningModelsDialog::unloaded);
}

void RunningModelsDialog::refresh()
{
    m_status->setText(u"正在读取…"_s);
    ask();
}

void RunningModelsDialog::ask()
{
    // A flag and not a count: however many readings are asked for meanwhile, one follows.
    if (m_asking) {
        m_askAgain = true;
        return;
    }
    m_asking = true;
    // 刷新 may come in the middle of a wait; the old timeout must not fire while this reading is
    // under way.
    m_timer.stop();
    Q_EMIT m_manager->ps();
}

void RunningModelsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With a reading under way, its arrival starts the timer instead. Showing starts a wait, not a
    // reading.
    if (!m_asking)
        m_timer.start();
}

void RunningModelsDialog::hideEvent(QHideEvent* event)
{
    // A reading under way is not cancelled: its reply still fills the table, but showModels starts
    // no timer while the dialog is hidden.
    QDialog::hideEvent(event);
    m_timer.stop();
}

QString RunningModelsDialog::expiryText(const QString& expiresAt, const QDateTime& now)
{
    // The longest RFC 3339 time has 35 characters; a longer text is no time and is not parsed.
    if (expiresAt.size() > 64)
        return ServerText::line(expiresAt);
    // Whole seconds are enough here, so the fraction is cut out and the offset after it kept:
    // "10:00:00.123456+08:00" becomes "10:00:00+08:00".
    static const QRegularExpression fraction(u"\\.\\d+"_s);
    QString text = expiresAt;
    text.remove(fraction);
    const QDateTime expires = QDateTime::fromString(text, Qt::ISODate);
    if (!expires.isValid())
        return ServerText::line(expiresAt);
    // Negative once the time has passed. The hundred years compared with below are 3,153,600,000
    // seconds, more than a 32-bit int holds, hence qint64.
    const qint64 seconds = now.secsTo(expires);
    // keep_alive -1 keeps a model loaded for good: Ollama gives a time centuries ahead.
    if (seconds > qint64(100) * 365 * 86400)
        return u"永久"_s;
    if (seconds < 0)
        return u"已到期"_s;
    if (seconds < 60)
        return u"%1 秒后"_s.arg(seconds);
    // The divisions drop the remainder: 7199 seconds give 1 小时后, 90000 give 1 天后.
    if (seconds < 3600)
        return u"%1 分钟后"_s.arg(seconds / 60);
    if (seconds < 86400)
        return u"%1 小时后"_s.arg(seconds / 3600);
    return u"%1 天后"_s.arg(seconds / 86400);
}

QString RunningModelsDialog::processorText(
    std::optional<qint64> size, std::optional<qint64> sizeVram)
{
    if (!size || !sizeVram)
        return {};
    // In the order and with the rounding of `ollama ps`, so that both say the same of a model.
    if (*sizeVram == 0)
        return u"100% CPU"_s;
    if (*sizeVram == *size)
        return u"100% GPU"_s;
    // Also keeps a zero size from being the divisor below.
    if (*sizeVram > *size || *size == 0)
        return u"未知"_s;
    // The CPU share is rounded and the GPU share is what remains, so the two add up to 100: size 3
    // with 1 in VRAM gives 66.7, hence 33% GPU / 67% CPU.
    const int cpu = int(std::lround(double(*size - *sizeVram) / double(*size) * 100));
    return u"%1% GPU / %2% CPU"_s.arg(100 - cpu).arg(cpu);
}

void RunningModelsDialog::showModels(const Result<Ps>& result)
{
    m_asking = false;
    // The flag is cleared before asking, so that one request brings one further reading; the list
    // that has just arrived is still shown below.
    if (std::exchange(m_askAgain, false))
        ask();
    else if (isVisible())
        m_timer.start();
    // A reply can arrive and still carry an error of the server's. Either failure leaves the rows
    // of the last good reading in place.
    const QString said = result ? result->serverError : QString();
    if (!result || !said.isEmpty()) {
        m_status->setText(u"Ollama API: 请求运行中的模型出错"_s
            + (said.isEmpty() ? QString() : u": "_s + ServerText::line(said)));
        return;
    }
    const Ps& ps = *result;
    // Must be read before the rows change: setRowCount may drop the selected row, and setItem
    // replaces the items that hold the names.
    const QString selected = selectedModel();
    // A list of any length is read; the table holds its first rows, which a person can look
    // through, and says how many more there are.
    const int rows = int(std::min<qsizetype>(ps.models.size(), shownRows));
    m_table->setRowCount(rows);
    int selectedRow = 0;
    const QDateTime now = QDateTime::currentDateTime();
    for (int row = 0; row < rows; ++row) {
        const Ps::Model& model = ps.models[row];
        const QStringList cells { ServerText::line(model.name), ByteSize::text(model.size, u"未知"),
            ByteSize::text(model.sizeVram, u"未知"), processorText(model.size, model.sizeVram),
            model.contextLength ? QString::number(*model.contextLength) : QString(),
            expiryText(model.expiresAt, now) };
        for (int column = 0; column < cells.size(); ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
        QTableWidgetItem* name = m_table->item(row, 0);
        name->setData(Qt::UserRole, model.name); // as the server names it
        // A differing length shows that the cell's one-line form is not the whole name, which the
        // tooltip then gives.
        if (cells[0].size() != model.name.size())
            name->setToolTip(ServerText::block(model.name));
        if (model.name == selected)
            selectedRow = row;
    }
    // The first model, when none was selected or the selected one has gone.
    if (rows > 0)
        m_table->selectRow(selectedRow);
    m_unload->setEnabled(!ps.models.isEmpty());
    if (ps.models.isEmpty())
        m_status->setText(u"没有运行中的模型"_s);
    else if (ps.models.size() > rows)
        m_status->setText(
            u"只列出前 %1 个，另有 %2 个未列出"_s.arg(rows).arg(ps.models.size() - rows));
    else
        m_status->clear();
}

void RunningModelsDialog::unloadSelected()
{
    // Empty when no row is current. The name goes to the server as stored; the one-line form is
    // for the status text.
    const QString model = selectedModel();
    if (model.isEmpty())
        return;
    m_status->setText(u"正在卸载 %1…"_s.arg(ServerText::line(model)));
    Q_EMIT m_manager->unload(model);
}

QString RunningModelsDialog::selectedModel() const
{
    // Without a current row the index is -1, for which item() returns null.
    const QTableWidgetItem* item = m_table->item(m_table->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void RunningModelsDialog::unloaded(const QString& model, const Result<void>& unloaded)
{
    if (!unloaded) {
        m_status->setText(u"卸载 %1 失败: %2"_s.arg(
            ServerText::line(model), ServerText::line(unloaded.error().reason())));
        return;
    }
    // If a reading is already under way, it may date from before the unload; ask then has another
    // follow it.
    refresh();
}
