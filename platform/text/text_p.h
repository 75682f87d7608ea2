#pragma once
// Internals shared by the text sources; not for other modules.
#include <QAnyStringView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <type_traits>

namespace vz::impl {

// A pattern or format text given in any encoding, seen as UTF-16. Short
// ASCII and Latin-1 texts are widened on the stack, so literals cost no
// allocation.
class Utf16Text {
public:
    explicit Utf16Text(QAnyStringView s)
    {
        s.visit([this](auto v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QStringView>) {
                view_ = v;
            } else if constexpr (std::is_same_v<V, QLatin1StringView>) {
                Widen(reinterpret_cast<const unsigned char*>(v.data()), v.size());
            } else {
                const auto* p = reinterpret_cast<const unsigned char*>(v.data());
                for (qsizetype i = 0; i < v.size(); ++i) {
                    if (p[i] >= 0x80) {
                        owned_ = v.toString();
                        view_ = owned_;
                        return;
                    }
                }
                Widen(p, v.size());
            }
        });
    }
    Utf16Text(const Utf16Text&) = delete;
    Utf16Text& operator=(const Utf16Text&) = delete;

    QStringView view() const { return view_; }

private:
    void Widen(const unsigned char* p, qsizetype n)
    {
        buf_.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            buf_[i] = p[i];
        view_ = QStringView(buf_.constData(), n);
    }

    QVarLengthArray<char16_t, 64> buf_;
    QString owned_;
    QStringView view_;
};

// A growing UTF-16 result kept on the stack until it becomes a QString.
class Out {
public:
    void Add(char16_t c) { buf_.append(c); }
    void Add(QChar c) { buf_.append(c.unicode()); }
    void Add(QStringView s) { buf_.append(s.utf16(), s.size()); }
    void AddAscii(const char* s, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i)
            buf_.append(char16_t(static_cast<unsigned char>(s[i])));
    }
    void AddRepeated(char16_t c, qsizetype n)
    {
        for (qsizetype i = 0; i < n; ++i)
            buf_.append(c);
    }
    qsizetype size() const { return buf_.size(); }
    char16_t* data() { return buf_.data(); }
    QString ToString() const { return QString(reinterpret_cast<const QChar*>(buf_.constData()), buf_.size()); }
    QStringView view() const { return QStringView(buf_.constData(), buf_.size()); }

private:
    QVarLengthArray<char16_t, 96> buf_;
};

} // namespace vz::impl
