/*
 * Builds the open-file dialog's filter text from a computed extension list and a fixed set of
 * entries, and turns such text into Qt name filters. The extension list itself draws on the first
 * fixed entry, so that entry feeds both the dialog and the folder scan. Nothing is cached: each
 * call builds its result anew, and no call order is needed.
 */
#include "open_dialog_filter.h"

#include "media_extensions.h"

namespace vidmorph {

namespace {

// The patterns of one pair, blanks around them removed.
QStringList patternsOf(const QString& text) {
    QStringList patterns;
    // The trim matters because some entries are written "*.dv; *.dif"; empty pieces, as after a
    // closing semicolon, are dropped.
    for (const QString& pattern : text.split(';'))
        if (!pattern.trimmed().isEmpty()) patterns << pattern.trimmed();
    return patterns;
}

// The entries every version of the dialog has shown, "All Supported Files" first.
QString classicEntries() {
    return QStringLiteral(
        "All Supported Files|*.avi;*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2;*.wma;*.wmv;*.asf;*.asx;*.mov; "
        "*.qt;*.3gp;*.3g2;*.mp3;*.mp2;*.ogg;*.aac;*.mp4;*.m4a;*.rm;*.rmvb;*.ram;*.ra;*.vob; "
        "*.dat;*.cda;*.dv; *.dif;*.wav; *.au; *.aiff;*.mjpg; *.mjpeg;*.ac3; *.gif; *.swf; *.flv|"
        "3GPP Files (*.3gp)|*.3gp|3GPP2 Files (*.3g2)|*.3g2|AAC Files (*.aac)|*.aac|AC3 Files (*.ac3)|*.ac3|"
        "Audio CD Files (*.cda)|*.cda|AVI Files (*.avi)|*.avi|DV Video Files (*.dv, *.dif)|*.dv;*.dif|"
        "DVD VOB Files (*.vob)|*.vob|GIF Animated Files (*.gif)|*.gif|"
        "Macromedia Flash Files (*.flv, *.swf)|*.flv; *.swf|Monkey Audio Files (*.ape, *.cue)|*.ape;*.cue|"
        "MJpeg Video Files (*.mjpg, *.mjpeg)|*.mjpg; *.mjpeg|MP2 Files (*.mp2)|*.mp2|MP3 Files (*.mp3)|*.mp3|"
        "MPEG Files (*.mpeg, *.mpg, *.mpa, *.m1v, *.mv2)|*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2|"
        "MPEG-4 Files (*.mp4)|*.mp4|MPEG-4 Audio Files (*.m4a, *.mp4)|*.m4a; *.mp4|"
        "Ogg Vorbis Files (*.ogg)|*.ogg|RealMedia Files (*.rm, *.rmvb, *.ram, *.ra)|*.rm; *.rmvb; *.ram; *.ra|"
        "QuickTime Files (*.mov, *.qt)|*.mov; *.qt|VCD DAT Files (*.dat)|*.dat|"
        "WAV Files (*.wav, *.au, *.aiff)|*.wav; *.au; *.aiff|"
        "Windows Media Files(*.wma, *.wmv, *.asf, *.asx)|*.wma;*.wmv;*.asf;*.asx|");
}

}  // namespace

QString openDialogFilter() {
    QStringList patterns;
    for (const QString& extension : mediaFileExtensions()) patterns << "*." + extension;
    // The fixed entries end with their own bar, so none is added before "All Files (*)"; a missing
    // or doubled one would shift every later description and pattern pair.
    return "All Media Files|" + patterns.join(';') + '|' + classicEntries() + "All Files (*)|*|";
}

QStringList qtNameFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Steps by pairs; the empty part after the closing bar has no partner and is skipped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : patternsOf(parts[i + 1])) {
            patterns << pattern;
            // "*.mp4" gives "*.mp4 *.MP4", while "*" has no other case and stays single.
            if (pattern.toUpper() != pattern) patterns << pattern.toUpper();
        }
        filters << parts[i] + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

QStringList mediaFileExtensions() {
    QStringList extensions;
    for (const std::string& extension : MediaFileExtensions()) extensions << QString::fromStdString(extension);
    // Field 1, counted from 0, is the first entry's patterns, so "All Supported Files" must stay
    // first. Extensions found only in later entries, such as "ape", are not taken from here.
    for (const QString& pattern : patternsOf(classicEntries().section('|', 1, 1)))
        extensions << pattern.section('.', -1).toLower();
    // Both sources can name the same extension.
    extensions.removeDuplicates();
    extensions.sort();
    return extensions;
}

}  // namespace vidmorph
