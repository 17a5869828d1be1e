/*
 * Carries a law's text format in two forms: a binary record on a ModelStream and a short flag
 * text. Each form starts with the part StringFormat handles and adds the scale, unit and law
 * settings after it. While readText runs, readFlag shares its stream through the reading pointer,
 * because a bracketed scale spans several characters.
 */
#include "laws/controllawstringformat.h"

#include "values/modelstream.h"

#include <istream>
#include <ostream>

namespace Veyra {

void ControlLawStringFormat::writeToStream(ModelStream& stream) const
{
    StringFormat::writeToStream(stream);
    // The mode travels as one byte, and readFromStream takes the fields back in this same order.
    stream.writeUChar(static_cast<unsigned char>(scaleMode));
    stream.writeString(unitText);
}

void ControlLawStringFormat::readFromStream(ModelStream& stream)
{
    StringFormat head;
    head.readFromStream(stream);
    const unsigned char newScale = stream.readUChar();
    std::string newUnitText;
    stream.readString(newUnitText);
    width = head.width;
    precision = head.precision;
    flags = head.flags;
    scaleMode = newScale;
    unitText = std::move(newUnitText);
}

void ControlLawStringFormat::readText(std::istream& in)
{
    // The guard clears the pointer on every way out, an exception included, so readFlag never
    // follows a stream that is gone.
    struct Reading {
        std::istream*& slot;
        Reading(std::istream*& slot, std::istream& in) : slot(slot) { slot = &in; }
        ~Reading() { slot = nullptr; }
    } guard(reading, in);
    StringFormat::readText(in);
}

void ControlLawStringFormat::readFlag(char flag)
{
    switch (flag) {
    case 'U':
        flags |= AppendUnits;
        return;
    case 'D':
        flags |= UseLawFormat;
        return;
    case '[':
        if (reading == nullptr)
            return;
        // Letters are taken up to ']' or the end of the stream; the last known one wins, so "[mK]"
        // gives Kilo, and unknown ones are passed over.
        for (char c = 0; *reading >> c;) {
            if (c == ']')
                return;
            switch (c) {
            case 'M':
                scaleMode = Mega;
                break;
            case 'K':
                scaleMode = Kilo;
                break;
            case 'N':
                scaleMode = Base;
                break;
            case 'm':
                scaleMode = Milli;
                break;
            case 'u':
                scaleMode = Micro;
                break;
            case 'A':
                scaleMode = Auto;
                break;
            default:
                break;
            }
        }
        return;
    default:
        StringFormat::readFlag(flag);
        return;
    }
}

void ControlLawStringFormat::writeFlags(std::ostream& out) const
{
    StringFormat::writeFlags(out);
    if (flags & AppendUnits)
        out << 'U';
    if (flags & UseLawFormat)
        out << 'D';
    static constexpr const char* letters[] = {"[M]", "[K]", "[N]", "[m]", "[u]", "[A]"};
    // A mode read from a record can be as high as 255, so the table is indexed only within its six
    // entries.
    if (scaleMode >= 0 && scaleMode <= 5)
        out << letters[scaleMode];
}

std::unique_ptr<ControlLawStringFormat> ControlLawStringFormat::clone() const
{
    auto copy = std::make_unique<ControlLawStringFormat>(*this);
    // With its unit text gone, the copy compares unequal to an original that had one.
    copy->unitText.clear();
    return copy;
}

void ControlLawStringFormat::assignFormat(const ControlLawStringFormat& other)
{
    width = other.width;
    precision = other.precision;
    flags = other.flags;
    scaleMode = other.scaleMode;
}

} // namespace Veyra
