"""Reads a TCX file with Python's XML parser and prints what it holds as JSON, for the ride
export tests: python3 read_tcx.py FILE."""
import json
import sys
import xml.etree.ElementTree as ET

TCX = "{http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2}"
TPX = "{http://www.garmin.com/xmlschemas/ActivityExtension/v2}"


def text(element, path):
    found = element.find(path)
    return None if found is None else found.text


def number(element, path):
    value = text(element, path)
    return None if value is None else float(value)


with open(sys.argv[1], "rb") as f:
    data = f.read()
root = ET.fromstring(data)
activities = root.findall(f"{TCX}Activities/{TCX}Activity")
laps = [lap for a in activities for lap in a.findall(f"{TCX}Lap")]
points = [p for lap in laps for p in lap.iter(f"{TCX}Trackpoint")]
print(json.dumps({
    "declarationFirst": data.startswith(b'<?xml version="1.0"'),
    "root": root.tag,
    "activities": [{"sport": a.get("Sport"), "id": text(a, f"{TCX}Id"),
                    "notes": text(a, f"{TCX}Notes")} for a in activities],
    "laps": [{
        "startTime": lap.get("StartTime"),
        "totalTimeSeconds": number(lap, f"{TCX}TotalTimeSeconds"),
        "distanceMeters": number(lap, f"{TCX}DistanceMeters"),
        "maximumSpeed": number(lap, f"{TCX}MaximumSpeed"),
        "calories": number(lap, f"{TCX}Calories"),
        "averageHeartRate": number(lap, f"{TCX}AverageHeartRateBpm/{TCX}Value"),
        "maximumHeartRate": number(lap, f"{TCX}MaximumHeartRateBpm/{TCX}Value"),
        "intensity": text(lap, f"{TCX}Intensity"),
        "triggerMethod": text(lap, f"{TCX}TriggerMethod"),
        "tracks": [len(t.findall(f"{TCX}Trackpoint")) for t in lap.findall(f"{TCX}Track")],
        "averageWatts": number(lap, f"{TCX}Extensions/{TPX}LX/{TPX}AvgWatts"),
        "maximumRunCadence": number(lap, f"{TCX}Extensions/{TPX}LX/{TPX}MaxRunCadence"),
    } for lap in laps],
    "trackpoints": [{
        "time": text(p, f"{TCX}Time"),
        "distance": number(p, f"{TCX}DistanceMeters"),
        "heartRate": number(p, f"{TCX}HeartRateBpm/{TCX}Value"),
        "speed": number(p, f"{TCX}Extensions/{TPX}TPX/{TPX}Speed"),
        "runCadence": number(p, f"{TCX}Extensions/{TPX}TPX/{TPX}RunCadence"),
        "watts": number(p, f"{TCX}Extensions/{TPX}TPX/{TPX}Watts"),
    } for p in points],
}))
