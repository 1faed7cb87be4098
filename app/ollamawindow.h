#pragma once

#include <QMainWindow>

// Placeholder: the main window is being written.
class OllamaWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit OllamaWindow(QWidget *parent = nullptr) : QMainWindow(parent) { }
};
