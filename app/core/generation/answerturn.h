#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// One answer at a time against the server, across the clients that share the turn (the main
// window's worker and a model sweep's): a client takes the turn before its run's thread starts
// and gives it back once the run has ended. On one machine with one GPU, two answers at once
// would slow each other down and spoil the sweep's figures.
//
// The clients that find the turn taken queue up in the order they asked, as the jobs of a
// sequential service do, and the turn passes to the first of them when its holder gives it back.
// Nothing waits on a lock meanwhile: a client in the queue has started nothing, and leaving the
// queue (a cancel) takes no time.
//
// GUI thread.
class AnswerTurn : public QObject {
    Q_OBJECT
public:
    explicit AnswerTurn(QObject* parent = nullptr);

    // The turn for `client`, at once (true) when it is free or already `client`'s. Otherwise
    // `client` joins the end of the queue (false), unless it is in it already, and `granted` is
    // called when the turn passes to it.
    bool take(QObject* client, std::function<void()> granted);
    // `client` gives the turn back, or leaves the queue. A turn given back passes on at once.
    void give(QObject* client);

    bool isHeld() const;

private:
    struct Waiting {
        QPointer<QObject> client;
        std::function<void()> granted;
    };

    QPointer<QObject> m_holder;
    QList<Waiting> m_queue;
};
