#pragma once

#include <QMetaType>
#include <QString>

#include <exception>
#include <expected>

// Why something asked of the system did not happen, as one value: what kind of failure it was,
// the text for the user, and the server's own words when it sent some (Ollama's
// {"error": "..."}). Operations that can fail return it in a Result; signals carry it across
// threads.
//
// The window speaks Chinese and the command line English. A failure that either may show, found
// where neither is known (a reply that breaks off, a file that cannot be written), carries its
// text in both, worded once where its reason is chosen; most carry one text, the same in both.
class Failure {
public:
    enum class Kind {
        Connection, // refused, unreachable, name not resolvable, dropped
        Timeout, // a time limit ran out
        TooLarge, // a reply or an input beyond the size accepted
        Cancelled, // an abort from another thread
        Transfer, // another transfer failure: a refused redirect or protocol, too long a header
        NotJson, // the grammar, or a string that is not UTF-8
        OutOfRange, // a number beyond a double's range
        TooDeep, // JSON nested deeper than the reader accepts
        TooMany, // JSON of more values than the reader accepts
        UnusableRecord, // a reply from which the record asked for cannot be built
        HttpStatus, // a status other than 200
        ServerError, // the server reported a failure in the reply itself
        Interrupted, // an answer broke off after parts of it had come
        BadScheme, // an address with neither http nor https
        BadHost, // an address that names no usable host
        BadPort, // an address whose port is not a whole number from 1 to 65535
        UserInfo, // an address with a user name or password, which is not sent nor shown
        Picture, // a picture that cannot be asked about
        Write, // a write to a file, standard output or standard error failed
        NotRegularFile, // a name to write to that holds neither a regular file nor nothing
        Argument, // a command-line value, or the prompt on standard input, that cannot be used
        Library, // the experiment library cannot be used: newer, damaged, locked, no such entry
        Unforeseen // an exception that a library threw where nothing expected one
    };

    enum class Language { Chinese, English };

    Failure() = default;
    Failure(Kind kind, QString message, QString serverText = {});
    // Worded for each: `chinese` for the window, `english` for the command line.
    static Failure inWords(Kind kind, QString chinese, QString english);
    // Made again from its parts as they were kept (the experiment library's runs): the same
    // failure, equal to the one they were taken from.
    static Failure restored(
        Kind kind, QString chinese, QString english, QString serverText, int httpStatus);

    Kind kind() const { return m_kind; }
    // For the user, saying what failed and where: the window's words.
    const QString& message() const { return m_message; }
    // In the words of `language`.
    const QString& message(Language language) const;
    // What the server said of it; empty when it said nothing.
    const QString& serverText() const { return m_serverText; }
    // The server's own words where it sent some, else the message: for a place with room for one
    // reason only.
    const QString& reason() const { return reason(Language::Chinese); }
    const QString& reason(Language language) const
    {
        return m_serverText.isEmpty() ? message(language) : m_serverText;
    }
    // The HTTP status of an HttpStatus failure where it is known, else 0: what the window acts on
    // (a 404 for a model names one that is gone) without reading it out of a message.
    int httpStatus() const { return m_httpStatus; }
    // A 404 without the server's own words: the address has no such route (Ollama answers an
    // unknown path with a plain-text "404 page not found", a missing model with {"error": ...}).
    bool isMissingRoute() const
    {
        return m_kind == Kind::HttpStatus && m_httpStatus == 404 && m_serverText.isEmpty();
    }

    // The server could not be reached (refused, no route, a name that does not resolve, the
    // connection dropped) or gave no reply in time: it is gone, or has gone still. A status, a
    // reply that breaks the rules or breaks off, or a cancel says that something answered.
    bool unreachable() const { return m_kind == Kind::Connection || m_kind == Kind::Timeout; }

    // What a thread's or the command line's boundary caught.
    static Failure unforeseen(const std::exception& e);

    // Also lets Qt's metatypes compare the results that carry one.
    bool operator==(const Failure&) const = default;

    // The same failure, its message put into other words, the one wording of both languages.
    Failure reworded(QString message) const;
    // The same failure, with the status that the server answered.
    Failure withHttpStatus(int status) const;

private:
    Kind m_kind = Kind::Transfer;
    QString m_message;
    QString m_english; // empty: the message
    QString m_serverText;
    int m_httpStatus = 0;
};

Q_DECLARE_METATYPE(Failure)

template <typename T> using Result = std::expected<T, Failure>;

// Qt's metatypes compare values where the type can. GCC 12's std::expected declares its
// comparison for every value type, so whether a result compares is told here: as its value does.
namespace QTypeTraits {
template <typename T> struct has_operator_equal<std::expected<T, Failure>> : has_operator_equal<T> {
};
template <> struct has_operator_equal<std::expected<void, Failure>> : std::true_type {
};
} // namespace QTypeTraits

Q_DECLARE_METATYPE(Result<void>)
