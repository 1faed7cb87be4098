/*
 * Edits generation settings in a modeless form that announces changes as they are made, with no
 * step to apply them. Each field's change ends in update(), which rebuilds the settings from the
 * widgets, shows why a field is refused and emits settingsChanged if the result differs from the
 * last. setSettings() goes the other way: it fills the widgets while m_filling holds update()
 * back, then reads them once. The model's details take a separate path, asked for when the dialog
 * is shown or its model is set, and appear as hints and placeholders.
 */
#include "window/generationsettingsdialog.h"

#include "query/ollamaapimanager.h"
#include "records/show.h"
#include "settings/generationsettingstext.h"
#include "text/servertext.h"
#include "window/optionspinbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using nlohmann::ordered_json;
using Rule = GenerationSettings::Rule;

namespace {

const QString keepAliveDefault = u"默认"_s;
// Positions of the entries added to m_format, so the two must keep the same order.
constexpr int formatText = 0, formatJson = 1, formatSchema = 2;
// A system prompt as a placeholder: its start is enough to recognise it.
constexpr qsizetype placeholderChars = 2000;
// Room for a stop word or a schema's line; the reasons take the column beside.
constexpr int inputWidth = 260;
constexpr int reasonChars = 12; // of the window's font, a reason's line

// Stop words, one a line.
QString wordLines(const ordered_json& words)
{
    // Expects an array of strings, as get throws on an element of another type. An array of "a"
    // and "b" becomes two lines, which typedValue splits again.
    QStringList lines;
    for (const ordered_json& word : words)
        lines.append(QString::fromStdString(word.get<std::string>()));
    return lines.join(u'\n');
}

// Why a field is refused, beside it. Its column keeps the width it was given: a reason that
// comes (a value refused, the model's details) wraps within it rather than widening the dialog.
QLabel* errorLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Ignored makes the layout disregard the label's own width hint, so a long reason cannot push
    // the column wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    return label;
}

QPlainTextEdit* textBox(const QString& name, int lines, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setTabChangesFocus(true);
    box->setFixedHeight(box->fontMetrics().lineSpacing() * lines + 12);
    return box;
}

} // namespace

GenerationSettingsDialog::GenerationSettingsDialog(OllamaApiManager* manager, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_system(textBox(u"edit_system_prompt"_s, 4, this))
    , m_think(new QComboBox(this))
    , m_thinkSupport(errorLabel(u"label_think_support"_s, this))
    , m_format(new QComboBox(this))
    , m_schema(textBox(u"edit_format_schema"_s, 3, this))
    , m_formatError(errorLabel(u"label_format_error"_s, this))
    , m_keepAlive(new QComboBox(this))
    , m_keepAliveError(errorLabel(u"label_keep_alive_error"_s, this))
{
    setObjectName(u"GenerationSettingsDialog"_s);
    setWindowTitle(u"生成参数"_s);
    setModal(false);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(2, 1);
    // The reasons' column: room for a short one on a line.
    grid->setColumnMinimumWidth(3, fontMetrics().horizontalAdvance(QString(reasonChars, u'须')));
    int line = 0;
    grid->addWidget(new QLabel(u"系统提示词"_s, this), line, 0, Qt::AlignTop);
    grid->addWidget(m_system, line++, 1, 1, 3);

    for (const Rule& rule : GenerationSettings::rules()) {
        const QString key = QString::fromLatin1(rule.key);
        // Both input pointers start null and exactly one is set below, by the rule's type; the
        // other methods tell the two kinds of row apart by testing number. The row keeps the
        // rule's address, so the rules must outlive the dialog.
        OptionRow row { &rule, new QCheckBox(u"使用"_s, this), nullptr, nullptr,
            errorLabel(u"label_%1_error"_s.arg(key), this) };
        row.use->setObjectName(u"check_"_s + key);
        QWidget* input = nullptr;
        if (rule.type == Rule::Type::Strings) {
            row.lines = textBox(u"edit_"_s + key, 3, this);
            row.lines->setToolTip(u"每行一个"_s);
            input = row.lines;
        } else {
            row.number = new OptionSpinBox(rule, this);
            row.number->setObjectName(u"edit_"_s + key);
            row.number->setToolTip(GenerationSettingsText::range(rule));
            input = row.number;
        }
        input->setMinimumWidth(inputWidth);
        const Qt::Alignment top = row.lines ? Qt::AlignTop : Qt::Alignment();
        grid->addWidget(new QLabel(GenerationSettingsText::label(rule), this), line, 0, top);
        grid->addWidget(row.use, line, 1, top);
        grid->addWidget(input, line, 2);
        grid->addWidget(row.error, line++, 3, top);
        m_rows.append(row);
    }

    m_think->setObjectName(u"comb_think"_s);
    m_think->addItems({ u"默认"_s, u"开启"_s, u"关闭"_s });
    grid->addWidget(new QLabel(u"思考"_s, this), line, 0);
    grid->addWidget(m_think, line, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_thinkSupport, line++, 3);

    m_format->setObjectName(u"comb_format"_s);
    m_format->addItems({ u"文本"_s, u"JSON"_s, u"JSON Schema"_s });
    m_schema->setPlaceholderText(uR"({"type": "object", "properties": {…}})"_s);
    grid->addWidget(new QLabel(u"输出格式"_s, this), line, 0);
    grid->addWidget(m_format, line++, 1, 1, 2, Qt::AlignLeft);
    m_schema->setMinimumWidth(inputWidth);
    grid->addWidget(m_schema, line, 1, 1, 2);
    grid->addWidget(m_formatError, line++, 3, Qt::AlignTop);

    m_keepAlive->setObjectName(u"comb_keep_alive"_s);
    m_keepAlive->setEditable(true);
    // Text typed by the user is used as it stands, without joining the list when Return is
    // pressed.
    m_keepAlive->setInsertPolicy(QComboBox::NoInsert);
    m_keepAlive->addItems({ keepAliveDefault, u"5m"_s, u"1h"_s, u"0"_s, u"-1"_s });
    m_keepAlive->setToolTip(u"时长，如 5m、1h30m；0 回答后卸载，-1 一直保持"_s);
    grid->addWidget(new QLabel(u"保持加载"_s, this), line, 0);
    grid->addWidget(m_keepAlive, line, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_keepAliveError, line++, 3);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(u"关闭"_s);
    buttons->button(QDialogButtonBox::Close)->setObjectName(u"btn_close_settings"_s);
    auto* reset = buttons->addButton(u"恢复默认"_s, QDialogButtonBox::ResetRole);
    reset->setObjectName(u"btn_reset_defaults"_s);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(buttons);

    // Tab goes down the fields as they are laid out, not in the order they were made.
    QList<QWidget*> order { m_system };
    for (const OptionRow& row : m_rows)
        order << row.use << (row.number ? static_cast<QWidget*>(row.number) : row.lines);
    order << m_think << m_format << m_schema << m_keepAlive << reset
          << buttons->button(QDialogButtonBox::Close);
    // setTabOrder links one pair at a time, so the chain is built front to back from neighbours.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Every field reads into the settings as it changes, whoever changes it.
    connect(m_system, &QPlainTextEdit::textChanged, this, &GenerationSettingsDialog::update);
    // The lambdas hold references to elements of m_rows, so they are connected only after the last
    // row is appended. Growing the list later could move the elements and leave those references
    // dangling.
    for (OptionRow& row : m_rows) {
        connect(row.use, &QCheckBox::toggled, this, &GenerationSettingsDialog::update);
        if (row.number)
            connect(row.number, &OptionSpinBox::edited, this, [this, &row] { typed(row); });
        else
            connect(row.lines, &QPlainTextEdit::textChanged, this, [this, &row] { typed(row); });
    }
    connect(m_think, &QComboBox::currentIndexChanged, this, &GenerationSettingsDialog::update);
    connect(m_format, &QComboBox::currentIndexChanged, this, &GenerationSettingsDialog::update);
    connect(m_schema, &QPlainTextEdit::textChanged, this, [this] {
        // A schema typed is a schema meant; emptied, the answer is text again.
        if (!m_filling) {
            const bool typed = !m_schema->toPlainText().trimmed().isEmpty();
            if (typed)
                m_format->setCurrentIndex(formatSchema);
            else if (m_format->currentIndex() == formatSchema)
                m_format->setCurrentIndex(formatText);
        }
        // Needed even though a changed index has already run update(): while a schema is edited
        // the index stays the same, and nothing else would read the new text. Where both run, the
        // second finds equal settings and emits nothing.
        update();
    });
    connect(m_keepAlive, &QComboBox::currentTextChanged, this, &GenerationSettingsDialog::update);
    // Resetting takes the same path as loading, so options that have no field here are replaced
    // along with the visible ones.
    connect(reset, &QPushButton::clicked, this, [this] { setSettings(GenerationSettings()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(manager, &OllamaApiManager::capabilitiesSignal, this,
        &GenerationSettingsDialog::onModelDetails);
    // Brings what depends on the fields into line from the start: with the text format selected,
    // the schema box is disabled.
    update();
    // Typing at once goes into the first field, not into a button.
    m_system->setFocus();
}

// The cut has to be made here, because m_rows and the other members are already destroyed when the
// base destructor runs, while the child widgets still exist and could call typed() with a row that
// is gone.
GenerationSettingsDialog::~GenerationSettingsDialog()
{
    // QDialog's destructor hides the boxes, and a spin box hidden finishes what is being typed:
    // nothing may read the fields by then.
    for (const OptionRow& row : m_rows) {
        if (row.number)
            disconnect(row.number, nullptr, this, nullptr);
    }
}

void GenerationSettingsDialog::setSettings(const GenerationSettings& settings)
{
    // Filling a widget emits its change signal. Without this flag update() would announce mixtures
    // of old and new values, and typed() would change check boxes that have just been set.
    m_filling = true;
    m_system->setPlainText(settings.system);
    for (OptionRow& row : m_rows) {
        const auto value = settings.options.find(row.rule->key);
        const bool set = value != settings.options.end();
        row.use->setChecked(set);
        if (row.number)
            row.number->showValue(set ? *value : ordered_json());
        else
            row.lines->setPlainText(set ? wordLines(*value) : QString());
    }
    // Options without a rule have no field to hold them. They are kept aside for update() to put
    // back; otherwise the first edit would lose them.
    m_others = ordered_json::object();
    for (const auto& [key, value] : settings.options.items()) {
        if (!GenerationSettings::rule(key))
            m_others[key] = value;
    }
    // Index 0 leaves think unset, 1 is on and 2 is off; update() reads the index back by the same
    // scheme.
    m_think->setCurrentIndex(settings.think ? (*settings.think ? 1 : 2) : 0);
    if (settings.format.is_null()) {
        m_format->setCurrentIndex(formatText);
        m_schema->clear();
    } else if (settings.format.is_string()) {
        m_format->setCurrentIndex(formatJson);
        m_schema->clear();
    } else {
        m_format->setCurrentIndex(formatSchema);
        m_schema->setPlainText(QString::fromStdString(settings.format.dump(2)));
    }
    m_keepAlive->setCurrentText(
        settings.keepAlive.isEmpty() ? keepAliveDefault : settings.keepAlive);
    m_filling = false;
    // One reading now stands for all the signals held back. m_settings becomes what the fields
    // read back as, not a copy of the argument, and nothing is emitted if that equals the settings
    // already held.
    update();
}

void GenerationSettingsDialog::setModel(const QString& model)
{
    // The former model's hints are cleared at once, so they do not stand beside the new model
    // while its details are awaited, or while the dialog is hidden and nothing is asked.
    if (model != m_model) {
        m_model = model;
        showModelDefaults(nullptr);
    }
    // The same model selected again follows a new model list, maybe from another server.
    if (isVisible())
        askModelDefaults();
}

void GenerationSettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Asked again each time: a model pulled anew may have other defaults.
    askModelDefaults();
}

void GenerationSettingsDialog::askModelDefaults()
{
    if (m_model.isEmpty())
        return;
    // Set before the signal: if the reply comes from inside it, onModelDetails would take an empty
    // m_asked to mean that nothing was asked here.
    m_asked = m_model;
    Q_EMIT m_manager->capabilities(m_model);
}

void GenerationSettingsDialog::onModelDetails(const QString& model, const Result<Show>& show)
{
    // The same details come for the window's own questions about pictures: only the ones asked
    // here, of the model still current, are taken.
    if (m_asked.isEmpty() || model != m_asked)
        return;
    // One question takes one reply. Once this is cleared, details of the same model fetched for
    // someone else are passed over.
    m_asked.clear();
    // The model may have changed while the dialog was hidden, when setModel asks nothing; the old
    // reply then ends the wait without being shown. A failed reply for the current model clears
    // the hints.
    if (model == m_model)
        showModelDefaults(show ? &*show : nullptr);
}

// A null show, for a newly set model or a failed reply, empties the hints: each parameter is then
// looked up in an empty hash and gives an empty string.
void GenerationSettingsDialog::showModelDefaults(const Show* show)
{
    // Servers older than "capabilities" do not say: nothing is marked.
    const bool cannotThink
        = show && !show->capabilities.isEmpty() && !show->capabilities.contains(u"thinking"_s);
    m_thinkSupport->setText(
        cannotThink ? u"当前模型不支持思考（开启会被服务器拒绝）"_s : QString());
    m_system->setPlaceholderText(
        show && show->system ? ServerText::block(*show->system, placeholderChars) : QString());
    const QHash<QString, QString> values = show ? show->parameters : QHash<QString, QString>();
    for (OptionRow& row : m_rows) {
        const QString value = values.value(QString::fromLatin1(row.rule->key));
        if (row.number)
            row.number->setModelValue(value);
        else
            row.lines->setPlaceholderText(ServerText::block(value, placeholderChars));
    }
}

void GenerationSettingsDialog::typed(OptionRow& row)
{
    // A value typed is a value meant; an input emptied is the model's own again.
    if (!m_filling) {
        // A line box holding only blanks counts as emptied, so its row is unticked.
        const bool meant = row.number ? !row.number->typed().is_null()
                                      : !row.lines->toPlainText().trimmed().isEmpty();
        row.use->setChecked(meant);
    }
    // Ticking a box that is already ticked emits nothing, so a change from one value to another is
    // read only by this call.
    update();
}

// Null stands for no value. An unticked row gives it whatever its input still shows, so an option
// can be switched off without erasing what was typed. Lines "a", "" and "b" give an array of "a"
// and "b", words are not trimmed, and a box with nothing but empty lines gives null as well.
ordered_json GenerationSettingsDialog::typedValue(const OptionRow& row) const
{
    if (!row.use->isChecked())
        return nullptr;
    if (row.number)
        return row.number->typed();
    ordered_json words = ordered_json::array();
    for (const QString& word : row.lines->toPlainText().split(u'\n')) {
        if (!word.isEmpty())
            words.push_back(word.toStdString());
    }
    return words.empty() ? ordered_json() : words;
}

void GenerationSettingsDialog::update()
{
    if (m_filling)
        return;
    // Built afresh each time, so a field that was cleared or refused cannot leave its former value
    // behind.
    GenerationSettings next;
    // Only blanks is no prompt: the model's own holds.
    if (const QString system = m_system->toPlainText(); !system.trimmed().isEmpty())
        next.system = system;
    for (const OptionRow& row : m_rows) {
        const auto set = next.setOption(row.rule->key, typedValue(row));
        // The text is set in both cases, so a reason disappears as soon as its value is accepted.
        row.error->setText(set ? QString() : GenerationSettingsText::reason(set.error()));
    }
    // These keys cannot overwrite a row's option, as setSettings kept only those for which no rule
    // exists.
    for (const auto& [key, value] : m_others.items())
        next.options[key] = value;
    if (const int think = m_think->currentIndex(); think > 0)
        next.think = think == 1;

    const int format = m_format->currentIndex();
    // The box is disabled but not emptied, so a schema comes back into force when its format is
    // chosen again.
    m_schema->setEnabled(format == formatSchema);
    m_formatError->clear();
    if (format == formatJson) {
        next.format = "json";
    } else if (format == formatSchema) {
        // A schema that fails to parse leaves the format as a fresh GenerationSettings has it; the
        // last good schema does not stay in force while the text is being edited.
        const auto schema = GenerationSettings::parseSchema(m_schema->toPlainText());
        if (schema)
            next.format = *schema;
        else
            m_formatError->setText(GenerationSettingsText::reason(schema.error()));
    }

    const QString keepAlive = m_keepAlive->currentText().trimmed();
    m_keepAliveError->clear();
    // The default entry is a label and not a duration, so it is read as unset, just like an
    // emptied box.
    if (!keepAlive.isEmpty() && keepAlive != keepAliveDefault) {
        if (const auto taken = GenerationSettings::checkKeepAlive(keepAlive))
            next.keepAlive = keepAlive;
        else
            m_keepAliveError->setText(GenerationSettingsText::reason(taken.error()));
    }

    if (next == m_settings)
        return;
    // Stored before the signal, so that a slot which calls setSettings() in turn has its result
    // compared with the new settings and not with the old ones.
    m_settings = next;
    Q_EMIT settingsChanged(m_settings);
}
