// The widget trees that the two forms build: every object with its class, parent, place and text,
// checked as one table per form, plus the settings that a table row cannot hold.

#include "display/answerview.h"
#include "ui_infodialog.h"
#include "ui_mainwindow.h"

#include <QDialog>
#include <QImage>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace {

// The nearest ancestor that the form named; Qt's own containers (the tab widget's stack) are
// skipped.
QString formParentName(const QObject* object)
{
    // A tab page's real parent is the tab widget's inner stack, whose name starts with qt_. From
    // page tab the walk passes over it and reports tabWidget, as the form has it.
    const QObject* parent = object->parent();
    while (parent && parent->objectName().startsWith(u"qt_"_s))
        parent = parent->parent();
    return parent ? parent->objectName() : QString();
}

int itemIndex(const QLayout* layout, const QObject* object)
{
    // Looks at direct items only, so an object inside a nested layout is not found in the outer
    // one and gives -1.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // An item holds a widget, a layout or bare space. For a spacer both calls give null, so it
        // never matches an object.
        if (item->widget() == object || item->layout() == object)
            return i;
    }
    return -1;
}

// Where `object` sits in `container`: a grid cell as {row, column, row span, column span}, an
// index in a box layout, splitter or tab widget, or {} when `object` is the container's layout.
QList<int> placeIn(const QObject* container, const QObject* object)
{
    // The order of these casts matters at the end: splitters and tab widgets are widgets too, so
    // they must be tried before the plain QWidget case, which would answer with their layout
    // instead.
    if (auto grid = qobject_cast<const QGridLayout*>(container)) {
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        const int index = itemIndex(grid, object);
        // A single -1 cannot equal a four-number cell, so a missing item fails the comparison and
        // the grid is not asked for an invalid index.
        if (index < 0)
            return { -1 };
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        return { row, column, rowSpan, columnSpan };
    }
    if (auto box = qobject_cast<const QBoxLayout*>(container))
        return { itemIndex(box, object) };
    // indexOf wants a non-const widget but changes nothing, which is why the const is cast away
    // here and for the tabs.
    if (auto splitter = qobject_cast<const QSplitter*>(container))
        return { splitter->indexOf(qobject_cast<QWidget*>(const_cast<QObject*>(object))) };
    if (auto tabs = qobject_cast<const QTabWidget*>(container))
        return { tabs->indexOf(qobject_cast<QWidget*>(const_cast<QObject*>(object))) };
    // For a plain widget the one thing that has a place is its own layout. The empty list and { -1
    // } keep a match apart from a miss.
    if (auto widget = qobject_cast<const QWidget*>(container))
        return widget->layout() == object ? QList<int> {} : QList<int> { -1 };
    return { -1 };
}

// The text that a user sees on the object: a tab's label, a title or a text.
QString textOf(const QObject* container, const QObject* object)
{
    // A page has no text of its own, since the label belongs to the tab widget, so this comes
    // before the properties. The container may be null, in which case the cast fails and the
    // properties are used.
    if (auto tabs = qobject_cast<const QTabWidget*>(container))
        return tabs->tabText(tabs->indexOf(qobject_cast<QWidget*>(const_cast<QObject*>(object))));
    // Group boxes and menus have a title; buttons, labels, line edits and actions have a text. The
    // text editors have neither property, so their rows expect an empty string.
    for (const char* property : { "title", "text" }) {
        const QVariant value = object->property(property);
        if (value.isValid())
            return value.toString();
    }
    return {};
}

} // namespace

// Both forms are built once and shared by all slots, which mostly just read them. The button test
// is the one that acts on the dialog, and new tests should likewise leave the shared widgets as
// they found them.
class TestLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void objects_data();
    void objects();
    void spacers_data();
    void spacers();
    void mainWindowFrame();
    void operationsGridOrder();
    void infoDialogSettings();
    void infoDialogButtons();
    void answerViewLoadsNoResource_data();
    void answerViewLoadsNoResource();

private:
    // The windows own the widgets built into them, and the Ui objects hold plain pointers to those
    // widgets. The pointers are therefore good for as long as the windows live, which here is the
    // life of the test object.
    QMainWindow m_window;
    Ui_MainWindow m_ui;
    QDialog m_dialog;
    Ui_InfoDialog m_dialogUi;
};

void TestLayout::initTestCase()
{
    // Has to come before all other slots, the table functions included: spacers_data copies
    // pointers out of m_ui, and those are set here.
    m_ui.setupUi(&m_window);
    m_dialogUi.setupUi(&m_dialog);
}

// One row per named object. Parent is the owner in the object tree, while container is what
// positions the object; the two often differ, because widgets in a layout belong to the widget
// that the layout serves.
void TestLayout::objects_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("container"); // empty: the window's own slots, checked elsewhere
    // Compared only when a container is given; otherwise the value in the row has no effect.
    QTest::addColumn<QList<int>>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("placeholder");

    const QString mw = u"MainWindow"_s;
    const auto row = [&](const QString& form, const char* name, const char* cls, const char* parent,
                         const char* container, QList<int> place, const QString& text = {},
                         const QString& placeholder = {}) {
        // The form is part of the row's name because both forms have objects called tabWidget, tab
        // or gridLayout_3. A failure then reads, for example, MainWindow/tabWidget.
        QTest::addRow("%s/%s", qPrintable(form), name)
            << form << QString::fromLatin1(name) << QString::fromLatin1(cls)
            << QString::fromLatin1(parent) << QString::fromLatin1(container) << place << text
            << placeholder;
    };
    const QString idle = u"正在待机中 ~"_s;

    row(mw, "action_config_server", "QAction", "MainWindow", "", {}, u"配置服务器"_s);
    row(mw, "centralwidget", "QWidget", "MainWindow", "", {});
    // The layout set on a widget has no position in it, hence the empty place here and for the
    // other layouts of this kind.
    row(mw, "gridLayout_3", "QGridLayout", "centralwidget", "centralwidget", {});
    // A layout placed inside another layout has that layout as its parent, unlike the widgets
    // below, which stay children of centralwidget.
    row(mw, "horizontalLayout", "QHBoxLayout", "gridLayout_3", "gridLayout_3", { 0, 0, 1, 1 });
    // Index 1, because a spacer takes index 0; another one follows the button, at index 4.
    row(mw, "edit_server", "QLineEdit", "centralwidget", "horizontalLayout", { 1 },
        u"http://127.0.0.1:11434"_s, u"服务器配置..."_s);
    row(mw, "comb_models", "QComboBox", "centralwidget", "horizontalLayout", { 2 });
    row(mw, "btn_model_info", "QPushButton", "centralwidget", "horizontalLayout", { 3 },
        u"模型信息"_s);
    row(mw, "splitter_2", "QSplitter", "centralwidget", "gridLayout_3", { 5, 0, 1, 1 });
    // A splitter becomes the parent of what it holds, so parent and container are the same in such
    // rows.
    row(mw, "splitter", "QSplitter", "splitter_2", "splitter_2", { 0 });
    row(mw, "groupBox_3", "QGroupBox", "splitter", "splitter", { 0 }, u"内容输入"_s);
    row(mw, "gridLayout_2", "QGridLayout", "groupBox_3", "groupBox_3", {});
    row(mw, "text_input", "QTextEdit", "groupBox_3", "gridLayout_2", { 0, 1, 1, 1 });
    row(mw, "tabWidget", "QTabWidget", "splitter", "splitter", { 1 });
    // The text in a page's row is its tab label, and the parent is the tab widget, since the stack
    // between them is skipped.
    row(mw, "tab", "QWidget", "tabWidget", "tabWidget", { 0 }, u"输出"_s);
    row(mw, "gridLayout_6", "QGridLayout", "tab", "tab", {});
    row(mw, "text_output", "QTextEdit", "tab", "gridLayout_6", { 0, 0, 1, 1 }, {}, idle);
    row(mw, "tab_2", "QWidget", "tabWidget", "tabWidget", { 1 }, u"原文"_s);
    row(mw, "gridLayout_5", "QGridLayout", "tab_2", "tab_2", {});
    row(mw, "raw_output", "QPlainTextEdit", "tab_2", "gridLayout_5", { 0, 0, 1, 1 }, {}, idle);
    row(mw, "groupBox_2", "QGroupBox", "splitter_2", "splitter_2", { 1 }, u"操作台"_s);
    row(mw, "gridLayout_4", "QGridLayout", "groupBox_2", "groupBox_2", {});
    row(mw, "btn_send", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 0, 1, 1 }, u"发送"_s);
    row(mw, "btn_random", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 1, 1, 1 },
        u"随机提问"_s);
    row(mw, "btn_simple", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 2, 1, 1 },
        u"一句话总结"_s);
    // Column 3 is left out, as is column 8 further on. The spacer in column 7 separates the
    // question buttons from the copy buttons.
    row(mw, "btn_deep_analysis", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 4, 1, 1 },
        u"深度分析"_s);
    row(mw, "btn_translator", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 5, 1, 1 },
        u"翻译"_s);
    row(mw, "btn_what_this", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 6, 1, 1 },
        u"这是什么?"_s);
    row(mw, "btn_copy", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 9, 1, 1 }, u"复制"_s);
    row(mw, "btn_copy_pixmap", "QPushButton", "groupBox_2", "gridLayout_4", { 0, 10, 1, 1 },
        u"图片"_s);
    row(mw, "btn_c", "QPushButton", "groupBox_2", "gridLayout_4", { 1, 0, 1, 1 }, u"来点 C 代码"_s);
    row(mw, "btn_cpp", "QPushButton", "groupBox_2", "gridLayout_4", { 1, 1, 1, 1 },
        u"来点 C++ 代码"_s);
    row(mw, "btn_python", "QPushButton", "groupBox_2", "gridLayout_4", { 1, 2, 1, 1 },
        u"Python 代码"_s);
    row(mw, "btn_golang", "QPushButton", "groupBox_2", "gridLayout_4", { 1, 4, 1, 1 },
        u"Golang 代码"_s);
    row(mw, "label", "QLabel", "groupBox_2", "gridLayout_4", { 1, 9, 1, 1 }, u"剪贴板:"_s);
    row(mw, "comb_clipboard_action", "QComboBox", "groupBox_2", "gridLayout_4", { 1, 10, 1, 1 });
    // Menu bar, menus, actions and status bar are not held by a layout, so their rows give no
    // container; their order is checked in mainWindowFrame.
    row(mw, "menubar", "QMenuBar", "MainWindow", "", {});
    row(mw, "menu", "QMenu", "menubar", "", {}, u"设置"_s);
    // Added to the form for the models on the server: the menu "模型" after "设置" with its three
    // entries. (The server's figures, label_server_stats, are a permanent widget of the status
    // bar, which a form cannot hold: the window adds them.)
    row(mw, "menu_models", "QMenu", "menubar", "", {}, u"模型"_s);
    row(mw, "action_pull_model", "QAction", "MainWindow", "", {}, u"拉取模型…"_s);
    row(mw, "action_running_models", "QAction", "MainWindow", "", {}, u"运行中的模型…"_s);
    row(mw, "action_delete_model", "QAction", "MainWindow", "", {}, u"删除模型…"_s);
    row(mw, "statusbar", "QStatusBar", "MainWindow", "", {});

    const QString id = u"InfoDialog"_s;
    // Names such as gridLayout_6 come again with another meaning. That does no harm, because a
    // lookup starts from the row's own form.
    row(id, "verticalLayout", "QVBoxLayout", "InfoDialog", "InfoDialog", {});
    row(id, "tabWidget", "QTabWidget", "InfoDialog", "verticalLayout", { 0 });
    row(id, "tab", "QWidget", "tabWidget", "tabWidget", { 0 }, u"Show数据"_s);
    row(id, "gridLayout_6", "QGridLayout", "tab", "tab", {});
    row(id, "groupBox_3", "QGroupBox", "tab", "gridLayout_6", { 0, 0, 1, 1 }, u"源始JSON数据"_s);
    row(id, "gridLayout_2", "QGridLayout", "groupBox_3", "groupBox_3", {});
    row(id, "model_show_editor", "QTextEdit", "groupBox_3", "gridLayout_2", { 0, 0, 1, 1 });
    row(id, "tab_modelfile", "QWidget", "tabWidget", "tabWidget", { 1 }, u"ModelFile(模型定义)"_s);
    row(id, "gridLayout_5", "QGridLayout", "tab_modelfile", "tab_modelfile", {});
    row(id, "groupBox", "QGroupBox", "tab_modelfile", "gridLayout_5", { 0, 0, 1, 1 },
        u"模型定义"_s);
    row(id, "gridLayout", "QGridLayout", "groupBox", "groupBox", {});
    row(id, "model_modelfile_editor", "QPlainTextEdit", "groupBox", "gridLayout", { 0, 0, 1, 1 });
    row(id, "tab_system", "QWidget", "tabWidget", "tabWidget", { 2 }, u"System(模型提示词)"_s);
    row(id, "gridLayout_3", "QGridLayout", "tab_system", "tab_system", {});
    row(id, "groupBox_2", "QGroupBox", "tab_system", "gridLayout_3", { 0, 0, 1, 1 },
        u"模型提示词"_s);
    row(id, "gridLayout_4", "QGridLayout", "groupBox_2", "groupBox_2", {});
    row(id, "model_system_editor", "QTextEdit", "groupBox_2", "gridLayout_4", { 0, 0, 1, 1 });
    row(id, "buttonBox", "QDialogButtonBox", "InfoDialog", "verticalLayout", { 1 });
}

// Finds the object by name within its form and compares class, parent, place, text and placeholder
// with the row.
void TestLayout::objects()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QString, container);
    QFETCH(QList<int>, place);
    QFETCH(QString, text);
    QFETCH(QString, placeholder);

    // The cast gives both branches a common type, as QMainWindow and QDialog do not convert to
    // each other.
    QWidget* root = form == u"MainWindow"_s ? static_cast<QWidget*>(&m_window) : &m_dialog;
    // The search covers all levels, so a size of 1 says both that the object exists and that its
    // name is unique in the form. It also makes first() valid.
    const auto named = root->findChildren<QObject*>(name);
    QCOMPARE(named.size(), 1);
    const QObject* object = named.first();
    // Accepts subclasses as well: text_output is listed as a QTextEdit but is really an
    // AnswerView, which mainWindowFrame checks. On failure the actual class is printed.
    QVERIFY2(object->inherits(className.toLatin1().constData()), object->metaObject()->className());
    QCOMPARE(formParentName(object), parent);

    const QObject* holder = nullptr;
    if (!container.isEmpty()) {
        // findChild looks at descendants only and would not find the form itself, so a container
        // that is the root is recognised by its name.
        holder = container == root->objectName() ? root : root->findChild<QObject*>(container);
        QVERIFY(holder);
        QCOMPARE(placeIn(holder, object), place);
    }
    QCOMPARE(textOf(holder, object), text);
    // An object without this property gives an invalid value, which counts as an empty
    // placeholder, so one column serves all classes.
    const QVariant shownPlaceholder = object->property("placeholderText");
    QCOMPARE(shownPlaceholder.isValid() ? shownPlaceholder.toString() : QString(), placeholder);
}

// Spacers are not QObjects: they have no name or parent and cannot be found by searching the form.
// They get their own table, with pointers taken from the Ui object.
void TestLayout::spacers_data()
{
    QTest::addColumn<QSpacerItem*>("spacer");
    QTest::addColumn<QLayout*>("layout");
    QTest::addColumn<QList<int>>("place");

    // A row's value must have exactly the column's type, so the derived layout pointers are cast
    // to QLayout first.
    QTest::newRow("horizontalSpacer_3")
        << m_ui.horizontalSpacer_3 << static_cast<QLayout*>(m_ui.horizontalLayout) << QList { 0 };
    QTest::newRow("horizontalSpacer_2")
        << m_ui.horizontalSpacer_2 << static_cast<QLayout*>(m_ui.horizontalLayout) << QList { 4 };
    QTest::newRow("horizontalSpacer")
        << m_ui.horizontalSpacer << static_cast<QLayout*>(m_ui.gridLayout_4)
        << QList { 0, 7, 1, 1 };
}

void TestLayout::spacers()
{
    QFETCH(QSpacerItem*, spacer);
    QFETCH(QLayout*, layout);
    QFETCH(QList<int>, place);

    // Compares item pointers directly, because a spacer is itself the layout item and has no
    // widget to look for.
    int index = -1;
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i) == spacer)
            index = i;
    QVERIFY(index >= 0);
    if (auto grid = qobject_cast<QGridLayout*>(layout)) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        // The inner parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE((QList { row, column, rowSpan, columnSpan }), place);
    } else {
        QCOMPARE(QList { index }, place);
    }
    // Wide spacers that grow sideways take up the spare width. Those at both ends of the server
    // row hold its widgets in the middle.
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

// Covers what belongs to the window itself and the settings and counts of its layouts. The counts
// complement the object table: that finds what is missing, these find what has been added.
void TestLayout::mainWindowFrame()
{
    QCOMPARE(m_window.objectName(), u"MainWindow"_s);
    QCOMPARE(m_window.size(), QSize(984, 626));
    QCOMPARE(m_window.windowTitle(), u"MainWindow"_s);
    QCOMPARE(m_window.centralWidget(), m_ui.centralwidget);
    QCOMPARE(m_window.menuBar(), m_ui.menubar);
    QCOMPARE(m_window.statusBar(), m_ui.statusbar);
    QVERIFY(m_ui.statusbar->currentMessage().isEmpty());

    QCOMPARE(m_ui.menubar->geometry(), QRect(0, 0, 984, 32));
    // A menu appears in the bar as its menuAction(), so comparing the whole list checks the menus,
    // their order and that there are no others.
    QCOMPARE(m_ui.menubar->actions(),
        (QList<QAction*> { m_ui.menu->menuAction(), m_ui.menu_models->menuAction(),
            m_ui.menu_history->menuAction() }));
    // "生成参数…" follows "配置服务器", which keeps its place.
    QCOMPARE(m_ui.menu->actions(),
        (QList<QAction*> { m_ui.action_config_server, m_ui.action_generation_settings }));
    QCOMPARE(m_ui.action_generation_settings->text(), u"生成参数…"_s);
    const QList<QAction*> modelActions = m_ui.menu_models->actions();
    // Also protects the indexing below, since a failed comparison leaves the function before
    // entries 4 and 5 are used.
    QCOMPARE(modelActions.size(), 6);
    QCOMPARE(modelActions.mid(0, 4),
        (QList<QAction*> { m_ui.action_compare_models, m_ui.action_pull_model,
            m_ui.action_running_models, m_ui.action_delete_model }));
    QCOMPARE(m_ui.action_compare_models->text(), u"比较模型…"_s);
    // The separator is an action without a name in the form, so it is recognised by its kind and
    // not by a pointer.
    QVERIFY(modelActions[4]->isSeparator());
    QCOMPARE(modelActions[5], m_ui.action_refresh_models);
    QCOMPARE(m_ui.action_refresh_models->text(), u"刷新模型列表"_s);
    QCOMPARE(m_ui.action_refresh_models->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(m_ui.menu_history->title(), u"历史"_s);
    QCOMPARE(m_ui.menu_history->actions(), QList<QAction*> { m_ui.action_answer_history });
    QCOMPARE(m_ui.action_answer_history->text(), u"回答历史…"_s);

    // Rows 1 to 4 of the central grid stay empty; the input grid leaves column 0 empty.
    QCOMPARE(m_ui.gridLayout_3->count(), 2);
    // Six, because rows count from 0 and splitter_2 is in row 5; the empty rows in between are
    // included.
    QCOMPARE(m_ui.gridLayout_3->rowCount(), 6);
    QCOMPARE(m_ui.gridLayout_2->count(), 1);
    // The 14 widgets of the two button rows and one spacer.
    QCOMPARE(m_ui.gridLayout_4->count(), 15);
    QCOMPARE(m_ui.gridLayout_4->rowCount(), 2);
    // The last cells are in column 10, so there are 11 columns, including the two that hold
    // nothing.
    QCOMPARE(m_ui.gridLayout_4->columnCount(), 11);
    // Three widgets between two spacers.
    QCOMPARE(m_ui.horizontalLayout->count(), 5);
    QCOMPARE(m_ui.gridLayout_6->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(m_ui.gridLayout_5->contentsMargins(), QMargins(0, 0, 0, 0));

    QCOMPARE(m_ui.splitter_2->orientation(), Qt::Vertical);
    QCOMPARE(m_ui.splitter_2->count(), 2);
    QCOMPARE(m_ui.splitter->orientation(), Qt::Horizontal);
    QCOMPARE(m_ui.splitter->count(), 2);
    QCOMPARE(m_ui.tabWidget->count(), 2);
    QCOMPARE(m_ui.tabWidget->currentIndex(), 0);

    // AlignTrailing and AlignRight are two names for one flag, so this amounts to right-aligned
    // and vertically centred.
    QCOMPARE(m_ui.label->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    // The form itself lists no models, whereas the clipboard box comes with its one entry already
    // selected.
    QCOMPARE(m_ui.comb_models->count(), 0);
    QCOMPARE(m_ui.comb_clipboard_action->count(), 1);
    QCOMPARE(m_ui.comb_clipboard_action->itemText(0), u"无动作"_s);
    QCOMPARE(m_ui.comb_clipboard_action->currentIndex(), 0);

    // The answer view must be the view that loads no resources.
    QVERIFY(qobject_cast<AnswerView*>(m_ui.text_output));
}

// The grid's items are created in this order, which is not the order of their cells.
void TestLayout::operationsGridOrder()
{
    QStringList order;
    for (int i = 0; i < m_ui.gridLayout_4->count(); ++i) {
        QLayoutItem* item = m_ui.gridLayout_4->itemAt(i);
        // The spacer must be recognised first: its widget() is null, and asking that for a name
        // would crash.
        order << (item == m_ui.horizontalSpacer ? u"horizontalSpacer"_s
                                                : item->widget()->objectName());
    }
    // Counting goes by when items were added: btn_deep_analysis is first here, though its cell is
    // column 4 of row 0.
    const QStringList expected { u"btn_deep_analysis"_s, u"btn_c"_s, u"btn_random"_s, u"label"_s,
        u"btn_translator"_s, u"btn_send"_s, u"btn_python"_s, u"horizontalSpacer"_s, u"btn_golang"_s,
        u"comb_clipboard_action"_s, u"btn_cpp"_s, u"btn_simple"_s, u"btn_what_this"_s,
        u"btn_copy_pixmap"_s, u"btn_copy"_s };
    QCOMPARE(order, expected);

    // Children of the group come in creation order as well (the layout first, no spacer).
    QStringList children;
    // children() gives direct children in the order they were added to the group. The filter
    // leaves out the layout, which is a child as well but not a widget.
    for (const QObject* child : m_ui.groupBox_2->children())
        if (child->isWidgetType())
            children << child->objectName();
    // Derived from the list above, so a change in the button order needs editing in one place.
    QStringList widgets = expected;
    widgets.removeOne(u"horizontalSpacer"_s);
    QCOMPARE(children, widgets);
}

// Checks the dialog as setupUi leaves it, before any model data has been put into it.
void TestLayout::infoDialogSettings()
{
    QCOMPARE(m_dialog.objectName(), u"InfoDialog"_s);
    QCOMPARE(m_dialog.size(), QSize(1024, 768));
    QCOMPARE(m_dialog.windowTitle(), u"Dialog"_s);
    QCOMPARE(m_dialogUi.tabWidget->count(), 3);
    QCOMPARE(m_dialogUi.tabWidget->currentIndex(), 0);
    QCOMPARE(m_dialogUi.verticalLayout->count(), 2);
    // Of the three editors just this one does not wrap, so lines of JSON keep their indented shape
    // and are scrolled sideways.
    QCOMPARE(m_dialogUi.model_show_editor->lineWrapMode(), QTextEdit::NoWrap);
    QCOMPARE(m_dialogUi.model_system_editor->lineWrapMode(), QTextEdit::WidgetWidth);
    QCOMPARE(m_dialogUi.model_modelfile_editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!m_dialogUi.model_show_editor->isReadOnly());
    QVERIFY(!m_dialogUi.model_modelfile_editor->isReadOnly());
    QVERIFY(!m_dialogUi.model_system_editor->isReadOnly());
    QCOMPARE(m_dialogUi.buttonBox->orientation(), Qt::Horizontal);
    QCOMPARE(
        m_dialogUi.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

// The form has to connect the button box to the dialog. Without those connections the clicks would
// still work but neither signal would come.
void TestLayout::infoDialogButtons()
{
    // The spies must exist before the clicks, as they record only what is emitted after they are
    // created.
    QSignalSpy accepted(&m_dialog, &QDialog::accepted);
    QSignalSpy rejected(&m_dialog, &QDialog::rejected);
    m_dialogUi.buttonBox->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 0);
    // The spies keep counting across both clicks, so accepted must stay at 1 while rejected rises
    // to 1.
    m_dialogUi.buttonBox->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 1);
}

// Content that names a local file: a plain QTextEdit reads it (shown by the control), the answer
// view must not.
void TestLayout::answerViewLoadsNoResource_data()
{
    // Chooses between setMarkdown and setHtml, so that both ways into the view are covered.
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<QString>("content"); // %1: the image file, %2: the style sheet file

    QTest::newRow("markdown image") << true << u"![picture](%1)"_s;
    QTest::newRow("html image") << false << u"<img src=\"%1\">"_s;
    QTest::newRow("html style sheet")
        << false
        << u"<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%2\"></head>"
           "<body><p>text</p></body></html>"_s;
}

void TestLayout::answerViewLoadsNoResource()
{
    QFETCH(bool, markdown);
    QFETCH(QString, content);

    // The directory and its files are deleted when this goes out of scope, so it has to outlive
    // both views.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString imagePath = dir.filePath(u"big.png"_s);
    // Much taller than a line of text, so whether the image was loaded can be read from the height
    // of the document.
    QImage big(300, 300, QImage::Format_RGB32);
    big.fill(Qt::red);
    QVERIFY(big.save(imagePath));
    const QString cssPath = dir.filePath(u"style.css"_s);
    {
        // The inner block closes the file and so writes it out before a view tries to read it.
        QFile css(cssPath);
        QVERIFY(css.open(QIODevice::WriteOnly));
        css.write("p { font-size: 200px; }");
    }
    // Replaces the markers by name. Chained arg() calls fill the lowest number present, so the
    // style sheet row, which has just %2, would get the image's path.
    const QString text = QString(content).replace(u"%1"_s, imagePath).replace(u"%2"_s, cssPath);

    // Height of the laid-out content: a loaded 300 px image or 200 px font makes it tall.
    const auto height = [&](QTextEdit& view) {
        if (markdown)
            view.setMarkdown(text);
        else
            view.setHtml(text);
        view.document()->setTextWidth(600); // lays the document out without showing the view
        return view.document()->documentLayout()->documentSize().height();
    };
    // An ordinary view has to load the resource first. Without this, a wrong path or markup that
    // names nothing would let the answer view pass for the wrong reason.
    QTextEdit control;
    QVERIFY2(height(control) > 150, "the content does not name a loadable resource");
    AnswerView view;
    // The two limits leave a gap: loaded content is above 150 and unloaded content below 100, so
    // small differences in fonts do not decide the result.
    QVERIFY(height(view) < 100);
}

// Widgets need a QApplication, and this macro creates it before the test object. The order matters
// because the window and the dialog are members and are constructed along with that object.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
