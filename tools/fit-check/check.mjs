// Reads a FIT file with the FIT SDK and prints what it found as one JSON object:
//   node check.mjs FILE
// {"isFit", "integrity", "errors": [...], and the messages by kind: "fileId", "deviceInfo",
// "events", "records", "laps", "sessions", "activity"}. Times are ISO 8601 UTC texts, values in
// the SDK's units (metres, m/s, seconds). Exits 1 when the file cannot be read at all.
import { readFileSync } from "node:fs";
import { Decoder, Stream } from "@garmin/fitsdk";

const path = process.argv[2];
if (!path) {
    console.error("usage: node check.mjs FILE.fit");
    process.exit(2);
}

let bytes;
try {
    bytes = readFileSync(path);
} catch (e) {
    console.error(`check.mjs: cannot read ${path}: ${e.message}`);
    process.exit(1);
}

const decoder = new Decoder(Stream.fromBuffer(bytes));
const isFit = decoder.isFIT();
const integrity = decoder.checkIntegrity();
const { messages, errors } = decoder.read({
    applyScaleAndOffset: true,
    expandSubFields: true,
    expandComponents: true,
    convertTypesToStrings: true,
    convertDateTimesToDates: true,
    includeUnknownData: true,
    mergeHeartRates: false,
});

console.log(
    JSON.stringify({
        isFit,
        integrity,
        errors: errors.map((e) => String(e && e.message ? e.message : e)),
        fileId: messages.fileIdMesgs ?? [],
        deviceInfo: messages.deviceInfoMesgs ?? [],
        events: messages.eventMesgs ?? [],
        records: messages.recordMesgs ?? [],
        laps: messages.lapMesgs ?? [],
        sessions: messages.sessionMesgs ?? [],
        activity: messages.activityMesgs ?? [],
    }),
);
