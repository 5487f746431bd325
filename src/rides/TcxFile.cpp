/*
 * Builds the TCX text of a ride as one string, appended from top to bottom, so the order of the
 * statements is the order of the elements in the file. EncodeTcx takes the ride's totals, laps and
 * timer spans, then writes lap by lap: the head, the samples grouped into tracks, and the
 * extensions last. The helpers keep no state and return finished pieces of text. Values a ride
 * lacks are left out, except the calories, which become 0.
 */
#include "rides/TcxFile.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "rides/RideStore.h"

namespace Tarnivo {

namespace {

// The highest cadence TCX holds.
constexpr int kMaxTcxCadence = 254;

// Fixed-point text, rounded by snprintf: 12.346 with 2 decimals gives 12.35. Text beyond 63
// characters would be cut, not overrun the buffer.
std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

// Goes over the text once and looks at each source character alone, so the ampersands of entities
// already put out are not escaped again. The result can be longer than the input; the reserve is
// just a first guess.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // The cast matters where char is signed: the bytes of a UTF-8 letter outside ASCII
                // would be negative there, compare as below 0x20 and be dropped. Tab, line feed
                // and carriage return are the control characters XML allows.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    break;
                out += c;
        }
    }
    return out;
}

namespace {

// The lap's totals as TCX names them; the console's cadence and power in the ActivityExtension's
// lap extension.
std::string LapHead(const RideTotals& t) {
    std::string x;
    x += "   <Lap StartTime=\"" + IsoTime(t.startTime) + "\">\n";
    x += "    <TotalTimeSeconds>" + Number(double(t.timerSeconds), 1) + "</TotalTimeSeconds>\n";
    x += "    <DistanceMeters>" + Number(t.distance, 2) + "</DistanceMeters>\n";
    x += "    <MaximumSpeed>" + Number(t.maxSpeed, 3) + "</MaximumSpeed>\n";
    // Required: 0 stands for calories nobody counted.
    x += "    <Calories>" + std::to_string(t.calories.value_or(0)) + "</Calories>\n";
    // The average decides for both elements and the maximum is read unchecked, so the totals must
    // carry the two together. The same holds for cadence and power in LapExtensions.
    if (t.averageHeartRate) {
        x += "    <AverageHeartRateBpm><Value>" + std::to_string(*t.averageHeartRate) +
             "</Value></AverageHeartRateBpm>\n";
        x += "    <MaximumHeartRateBpm><Value>" + std::to_string(*t.maxHeartRate) +
             "</Value></MaximumHeartRateBpm>\n";
    }
    x += "    <Intensity>Active</Intensity>\n";
    x += "    <TriggerMethod>Manual</TriggerMethod>\n";
    return x;
}

// Kept apart from LapHead because the extensions follow the lap's tracks. With neither cadence nor
// power it returns nothing, so no empty element is written.
std::string LapExtensions(const RideTotals& t) {
    if (!t.averageCadence && !t.averagePower) return {};
    std::string x = "    <Extensions><ns3:LX>";
    if (t.averageCadence) {
        // Cadence is capped, not left out: 260 is written as 254. Power goes out as it is.
        x += "<ns3:AvgRunCadence>" + std::to_string(std::min(*t.averageCadence, kMaxTcxCadence)) +
             "</ns3:AvgRunCadence><ns3:MaxRunCadence>" +
             std::to_string(std::min(*t.maxCadence, kMaxTcxCadence)) + "</ns3:MaxRunCadence>";
    }
    if (t.averagePower) {
        x += "<ns3:AvgWatts>" + std::to_string(*t.averagePower) + "</ns3:AvgWatts><ns3:MaxWatts>" +
             std::to_string(*t.maxPower) + "</ns3:MaxWatts>";
    }
    return x + "</ns3:LX></Extensions>\n";
}

std::string Trackpoint(const RideSample& s) {
    std::string x;
    x += "     <Trackpoint>\n";
    x += "      <Time>" + IsoTime(s.time) + "</Time>\n";
    x += "      <DistanceMeters>" + Number(s.distance, 2) + "</DistanceMeters>\n";
    if (s.heartRate) {
        x += "      <HeartRateBpm><Value>" + std::to_string(*s.heartRate) +
             "</Value></HeartRateBpm>\n";
    }
    // Without the trainer nothing was ridden: no speed to tell. The schema's order: Speed,
    // RunCadence, Watts.
    std::string tpx;
    // The trainer's speed is just the condition here; the number written is the sample's own
    // speed.
    if (s.trainerSpeed) tpx += "<ns3:Speed>" + Number(s.speed, 3) + "</ns3:Speed>";
    if (s.cadence) {
        tpx += "<ns3:RunCadence>" + std::to_string(std::min(*s.cadence, kMaxTcxCadence)) +
               "</ns3:RunCadence>";
    }
    if (s.power) tpx += "<ns3:Watts>" + std::to_string(*s.power) + "</ns3:Watts>";
    // Collected first, so a sample without speed, cadence and power gets no extension element at
    // all.
    if (!tpx.empty()) x += "      <Extensions><ns3:TPX>" + tpx + "</ns3:TPX></Extensions>\n";
    x += "     </Trackpoint>\n";
    return x;
}

}  // namespace

std::string EncodeTcx(const Ride& ride) {
    const RideTotals totals = Totals(ride);
    std::vector<RideLap> laps = Laps(ride);
    // When there are no laps, one stands in with the totals of the whole ride. Its sample range of
    // 0 to 0 is empty, so the loop below writes no trackpoints for it.
    if (laps.empty()) laps.push_back({{}, 0, 0, totals});
    const auto spans = TimerSpans(ride);
    std::string x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<TrainingCenterDatabase"
         " xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\""
         " xmlns:ns3=\"http://www.garmin.com/xmlschemas/ActivityExtension/v2\">\n";
    x += " <Activities>\n";
    x += "  <Activity Sport=\"Other\">\n";
    x += "   <Id>" + IsoTime(totals.startTime) + "</Id>\n";
    for (const RideLap& lap : laps) {
        x += LapHead(lap.totals);
        // A track for each stretch the timer ran: a stop and its start again (a fall and its
        // Replay, a pause) begin a new one.
        std::size_t span = 0;
        bool open = false;
        for (std::size_t i = lap.firstSample; i < lap.endSample; ++i) {
            const RideSample& s = ride.samples[i];
            // Moves on to the last span that has begun by the sample's time. With spans starting
            // at 0, 100 and 250, a sample at 99 stays in the first, one at 100 is in the second
            // and one at 260 in the third. The search goes on from the previous sample's span, so
            // it relies on samples and spans in time order.
            std::size_t at = span;
            while (at + 1 < spans.size() && s.time >= spans[at + 1].first) ++at;
            // A lap's first sample may already lie in a later span, as the search starts from 0 in
            // every lap; no track is open then, so there is none to close.
            if (open && at != span) {
                x += "    </Track>\n";
                open = false;
            }
            span = at;
            if (!open) x += "    <Track>\n";
            open = true;
            x += Trackpoint(s);
        }
        if (open) x += "    </Track>\n";
        // A lap without samples still gets one track, an empty one.
        if (!open && lap.firstSample == lap.endSample) x += "    <Track>\n    </Track>\n";
        x += LapExtensions(lap.totals);
        x += "   </Lap>\n";
    }
    // The course name is free text, so it is escaped; the other values written are numbers, times
    // and fixed words.
    if (!ride.course.empty()) x += "   <Notes>" + XmlEscaped(ride.course) + "</Notes>\n";
    x += "  </Activity>\n";
    x += " </Activities>\n";
    x += "</TrainingCenterDatabase>\n";
    return x;
}

}  // namespace Tarnivo
