#pragma once

#include "sweep/sweepplan.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class GenerationSettingsDialog;
class OllamaApiManager;
class QPushButton;
class QTableWidget;

// The comparison's variants ("参数组"): named sets of generation settings, each compared as if it
// were another model, over the main window's settings: a field set in a variant holds in place
// of the main window's, a field left at its default keeps the main window's. A table of their
// names (edited in place) and settings, whose settings are edited in the generation settings'
// own dialog, with its fields, checks and words. None: the main window's settings alone.
class CompareVariants : public QWidget {
    Q_OBJECT
public:
    // `manager` answers the settings dialog's questions about a model's own values.
    explicit CompareVariants(OllamaApiManager* manager, QWidget* parent = nullptr);
    ~CompareVariants() override;

    const QList<SweepVariant>& variants() const { return m_variants; }
    // Adds a variant named `name` (made unique by a number where another has it) with
    // `settings`; returns its row.
    int add(const QString& name, const GenerationSettings& settings = {});
    // The table becomes `variants` (an experiment's, run again).
    void setVariants(const QList<SweepVariant>& variants);
    // Opens the settings dialog on the variant of `row`.
    void edit(int row);
    void setEditable(bool editable);

Q_SIGNALS:
    void changed();

private:
    void remove();
    void renamed(int row);
    void showRow(int row);
    QString uniqueName(const QString& name, int except) const;

    OllamaApiManager* m_manager;
    QList<SweepVariant> m_variants;
    QTableWidget* m_table;
    QPushButton* m_edit;
    QPushButton* m_remove;
    QPointer<GenerationSettingsDialog> m_dialog;
    int m_editing = -1; // the row the dialog shows
    bool m_filling = false; // the table is being filled, not typed in
};
