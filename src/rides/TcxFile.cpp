#include "rides/TcxFile.h"

#include <cstdio>

#include "rides/RideStore.h"

namespace Tarnivo {

namespace {

std::string Number(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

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
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    break;
                out += c;
        }
    }
    return out;
}

std::string EncodeTcx(const Ride& ride) {
    const RideTotals totals = Totals(ride);
    const std::string start =
        IsoTime(ride.samples.empty() ? ride.startTime : ride.samples.front().time);
    std::string x;
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<TrainingCenterDatabase"
         " xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\""
         " xmlns:ns3=\"http://www.garmin.com/xmlschemas/ActivityExtension/v2\">\n";
    x += " <Activities>\n";
    x += "  <Activity Sport=\"Other\">\n";
    x += "   <Id>" + start + "</Id>\n";
    x += "   <Lap StartTime=\"" + start + "\">\n";
    x += "    <TotalTimeSeconds>" + Number(double(totals.elapsedSeconds), 1) +
         "</TotalTimeSeconds>\n";
    x += "    <DistanceMeters>" + Number(totals.distance, 2) + "</DistanceMeters>\n";
    x += "    <MaximumSpeed>" + Number(totals.maxSpeed, 3) + "</MaximumSpeed>\n";
    x += "    <Calories>0</Calories>\n";
    if (totals.averageHeartRate) {
        x += "    <AverageHeartRateBpm><Value>" + std::to_string(*totals.averageHeartRate) +
             "</Value></AverageHeartRateBpm>\n";
        x += "    <MaximumHeartRateBpm><Value>" + std::to_string(*totals.maxHeartRate) +
             "</Value></MaximumHeartRateBpm>\n";
    }
    x += "    <Intensity>Active</Intensity>\n";
    x += "    <TriggerMethod>Manual</TriggerMethod>\n";
    x += "    <Track>\n";
    for (const auto& s : ride.samples) {
        x += "     <Trackpoint>\n";
        x += "      <Time>" + IsoTime(s.time) + "</Time>\n";
        x += "      <DistanceMeters>" + Number(s.distance, 2) + "</DistanceMeters>\n";
        if (s.heartRate) {
            x += "      <HeartRateBpm><Value>" + std::to_string(*s.heartRate) +
                 "</Value></HeartRateBpm>\n";
        }
        // Without the trainer nothing was ridden: no speed to tell.
        if (s.trainerSpeed) {
            x += "      <Extensions><ns3:TPX><ns3:Speed>" + Number(s.speed, 3) +
                 "</ns3:Speed></ns3:TPX></Extensions>\n";
        }
        x += "     </Trackpoint>\n";
    }
    x += "    </Track>\n";
    x += "   </Lap>\n";
    if (!ride.course.empty()) x += "   <Notes>" + XmlEscaped(ride.course) + "</Notes>\n";
    x += "  </Activity>\n";
    x += " </Activities>\n";
    x += "</TrainingCenterDatabase>\n";
    return x;
}

}  // namespace Tarnivo
