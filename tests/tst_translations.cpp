// Qt's own texts in the Chinese window: the standard buttons of the delete confirmation and of the
// model dialog, and the file dialog of the history's export, with Qt's translations installed as
// the program's entry installs them.

#include "window/infodialog.h"
#include "window/qttranslations.h"
#include "window/runsettings.h"
#include "windowharness.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>

using namespace Qt::StringLiterals;
using namespace WindowHarness;

class TestTranslations : public QObject {
    Q_OBJECT

    Fixture s;

private Q_SLOTS:
    // As the program's entry does: Qt's translations, and Qt's dialogs remembering for the run
    // only.
    void initTestCase()
    {
        installQtTranslations(*QCoreApplication::instance());
        keepQtSettingsForTheRun();
    }
    void init() { s.setUp(); }
    void cleanup() { s.tearDown(); }

    void deleteConfirmation()
    {
        s.fake->route(
            "GET", "/api/tags", FakeOllama::Reply::json(FakeOllama::fixture(u"tags.json"_s)));
        s.open();
        QTRY_VERIFY(!s.models()->currentText().isEmpty());
        s.widget<QAction>(u"action_delete_model"_s)->trigger();
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = s.window->findChild<QMessageBox*>(u"confirm_delete_model"_s)));
        QCOMPARE(box->button(QMessageBox::Yes)->text(), u"是(&Y)"_s);
        QCOMPARE(box->button(QMessageBox::No)->text(), u"否(&N)"_s);
        box->button(QMessageBox::No)->click();
    }

    void modelDialog()
    {
        InfoDialog dialog;
        auto* buttons = dialog.findChild<QDialogButtonBox*>(u"buttonBox"_s);
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Ok)->text(), u"确定"_s);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), u"取消"_s);
    }

    // Where the platform has no file dialog of its own (as here), Qt's widget dialog is used.
    void exportFileDialog()
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), u"取消"_s);
        QCOMPARE(dialog.labelText(QFileDialog::Accept), u"保存(&S)"_s);
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
