#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace Sonari {

// One of the 101 spoken-language choices: `auto_` (let the engine detect
// it), 99 languages in the alphabetical order of their English names, and
// `various` (a model that takes any language).
//
// A language is stored and exchanged by its raw value, the English name
// ("Auto", "English", "Haitian Creole", "Various"); `code` is what the
// engines receive ("en", "iw", "haw"), "auto" for both `auto_` and `various`.
class VoiceLanguage {
public:
    // The cases are named by their language codes; `auto_` stands for the
    // case "auto", whose name C++ keeps for itself.
    enum Case : std::uint8_t {
        auto_,
        af,
        sq,
        am,
        ar,
        hy,
        as,
        az,
        ba,
        eu,
        be,
        bn,
        bs,
        br,
        bg,
        ca,
        zh,
        hr,
        cs,
        da,
        nl,
        en,
        et,
        fo,
        fi,
        fr,
        gl,
        ka,
        de,
        el,
        gu,
        ht,
        ha,
        haw,
        iw,
        hi,
        hu,
        is,
        id,
        it,
        ja,
        jw,
        kn,
        kk,
        km,
        ko,
        lo,
        la,
        lv,
        ln,
        lt,
        lb,
        mk,
        mg,
        ms,
        ml,
        mt,
        mi,
        mr,
        mn,
        my,
        ne,
        no,
        nn,
        oc,
        ps,
        fa,
        pl,
        pt,
        pa,
        ro,
        ru,
        sa,
        sr,
        sn,
        sd,
        si,
        sk,
        sl,
        so,
        es,
        su,
        sw,
        sv,
        tl,
        tg,
        ta,
        tt,
        te,
        th,
        bo,
        tr,
        tk,
        uk,
        ur,
        uz,
        vi,
        cy,
        yi,
        yo,
        various
    };

    static constexpr int count = 101;

    constexpr VoiceLanguage(Case value)
        : m_case(value)
    {
    }

    // The language whose raw value is exactly `rawValue` (no trimming, case
    // matters); nothing for any other text, codes included.
    static std::optional<VoiceLanguage> fromRawValue(QStringView rawValue);

    // All 101 languages in table order: `auto_` first, `various` last.
    static const QList<VoiceLanguage>& allCases();

    constexpr Case value() const { return m_case; }
    // Position in `allCases()`.
    constexpr int index() const { return m_case; }

    QString rawValue() const;
    // The display name: the raw value.
    QString name() const { return rawValue(); }
    QString code() const;
    // A country's flag made of two regional-indicator symbols; a globe for
    // `auto_` and `various`; a plain black flag for Breton and Welsh.
    QString flag() const;

    friend constexpr bool operator==(VoiceLanguage a, VoiceLanguage b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

inline size_t qHash(VoiceLanguage language, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(language.value()), seed);
}

} // namespace Sonari
