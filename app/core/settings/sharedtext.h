#pragma once

#include <QString>

#include <mutex>

// A text value that one thread writes while others read it. Every read returns one whole value:
// the text before a concurrent write or the text after it.
class SharedText {
public:
    explicit SharedText(QString initial)
        : m_value(std::move(initial))
    {
    }

    QString get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(const QString& value)
    {
        std::lock_guard lock(m_mutex);
        m_value = value;
    }

private:
    mutable std::mutex m_mutex;
    QString m_value;
};
