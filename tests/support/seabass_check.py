#!/usr/bin/env python3
"""Checks SeaBASS files against the archive's published format rules.

    seabass_check.py FILE...

Prints one line "<file>: <problem>" per problem found and exits with status 1 when there is any;
otherwise prints "<n> SeaBASS files pass" and exits with 0.

The rules are those of the archive's public format documents (the metadata headers, the standard
fields and units, and what its file checker refuses):

- the header runs from "/begin_header" to "/end_header"; every line of it is a "/key=value"
  line or a "!" comment; only comments may hold white space; no key appears twice;
- the required keys are present, and those that describe the data carry a value (not NA):
  investigators, affiliations, contact, experiment, cruise, station, data_file_name, documents,
  calibration_files, data_type, data_status, the start and end dates and times, the four
  bounds, missing, delimiter, fields and units; water_depth is present, NA allowed;
- a file without a depth field gives its depth as /measurement_depth;
- dates are real calendar dates yyyymmdd, times hh:mm:ss[GMT], the start not after the end;
- the bounds are decimal degrees followed by [DEG] (any case), within range, north >= south;
- /missing is a number, /delimiter comma, space or tab;
- /fields and /units have as many entries, none empty; field names hold no white space and
  appear once; every unit is spelled as the archive spells it, and the units of the fields the
  archive defines are theirs;
- every data row has one value per field, all of them numbers except the date and time, which
  are legal and lie between the header's start and end; no NA, NaN or empty value.
"""

import datetime
import math
import re
import sys

REQUIRED_WITH_VALUE = [
    "investigators", "affiliations", "contact", "experiment", "cruise", "station",
    "data_file_name", "documents", "calibration_files", "data_type", "data_status",
    "start_date", "end_date", "start_time", "end_time", "north_latitude", "south_latitude",
    "east_longitude", "west_longitude", "missing", "delimiter", "fields", "units",
]
REQUIRED_NA_ALLOWED = ["water_depth"]
NUMBER_OR_NA = ["water_depth", "secchi_depth", "cloud_percent", "wave_height", "wind_speed",
                "measurement_depth"]
DATA_TYPES = {"cast", "flow_thru", "above_water", "sunphoto", "mooring", "drifter", "scan",
              "pigment", "bottle", "towed", "lidar", "model", "diver", "underway", "fixed"}
DATA_STATUS = {"preliminary", "final", "in_progress", "update"}
DELIMITERS = {"comma": ",", "space": None, "tab": "\t"}

# Unit spellings of the archive's standard fields and units table.
UNITS = {
    "yyyymmdd", "hh:mm:ss", "m", "nm", "degrees", "degreesC", "PSU", "mmho/cm", "m/s",
    "dbar", "uW/cm^2/nm", "uW/cm^2/nm/sr", "1/m", "1/m/sr", "1/sr", "sr", "NTU", "ug/l",
    "mg/m^3", "uE/cm^2/s", "uM", "none", "unitless", "%",
}

IRRADIANCE = "uW/cm^2/nm"
RADIANCE = "uW/cm^2/nm/sr"
# The unit each field the archive defines takes: whole names (any case), then name patterns.
FIELD_UNITS = {
    "date": "yyyymmdd", "time": "hh:mm:ss", "depth": "m", "wavelength": "nm",
    "wt": "degreesC", "sal": "PSU", "cond": "mmho/cm", "tilt": "degrees", "compass": "degrees",
    "pvel": "m/s", "par": "uE/cm^2/s", "nitrate": "uM", "es": IRRADIANCE, "f0": IRRADIANCE, "lw": RADIANCE, "lwn": RADIANCE,
    "kl": "1/m", "kd": "1/m", "kl_se": "1/m", "kd_se": "1/m",
}
FIELD_PATTERNS = [
    (re.compile(r"^(ed|es|eu|ev)[0-9.]+$", re.I), IRRADIANCE),
    (re.compile(r"^(lu|ld|lt|li|ls|lw|lwn)[0-9.]+$", re.I), RADIANCE),
    (re.compile(r"^(ed|es|eu)\(0[+-]\)$", re.I), IRRADIANCE),
    (re.compile(r"^(lu|lw)\(0[+-]\)$|^lw[+-]se$", re.I), RADIANCE),
]
FIELD_NAME = re.compile(r"^[A-Za-z][A-Za-z0-9_.()+\-]*$")
NUMBER = re.compile(r"^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$")
POSITION = re.compile(r"^([+-]?(\d+(\.\d*)?|\.\d+))\[deg\]$", re.I)


def expected_unit(field):
    unit = FIELD_UNITS.get(field.lower())
    if unit:
        return unit
    for pattern, unit in FIELD_PATTERNS:
        if pattern.match(field):
            return unit
    return None


def calendar_date(text):
    if not re.fullmatch(r"\d{8}", text):
        return None
    try:
        return datetime.date(int(text[:4]), int(text[4:6]), int(text[6:]))
    except ValueError:
        return None


def clock_time(text):
    m = re.fullmatch(r"(\d\d):(\d\d):(\d\d)", text)
    if not m:
        return None
    h, mi, s = (int(g) for g in m.groups())
    if h > 23 or mi > 59 or s > 59:
        return None
    return datetime.time(h, mi, s)


def is_number(text):
    return bool(NUMBER.match(text))


def check(path):
    problems = []

    def problem(text):
        problems.append(f"{path}: {text}")

    try:
        with open(path, encoding="ascii", newline="") as f:
            text = f.read()
    except (OSError, UnicodeDecodeError) as e:
        return [f"{path}: cannot be read as ASCII text ({e})"]
    if "\r" in text:
        problem("lines end in carriage returns")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or lines[0] != "/begin_header":
        problem("does not begin with /begin_header")
        return problems
    try:
        header_end = lines.index("/end_header")
    except ValueError:
        problem("has no /end_header")
        return problems

    header = {}
    for number, line in enumerate(lines[1:header_end], start=2):
        if line.startswith("!"):
            continue
        if not line.startswith("/"):
            problem(f"header line {number} is neither a /key=value line nor a ! comment: {line!r}")
            continue
        if re.search(r"\s", line):
            problem(f"header line {number} holds white space: {line!r}")
        key, eq, value = line[1:].partition("=")
        if not eq or not re.fullmatch(r"[a-z_]+", key):
            problem(f"header line {number} is not /key=value: {line!r}")
            continue
        if key in header:
            problem(f"/{key} appears twice")
        if value == "":
            problem(f"/{key} has no value (NA says it is not known)")
        header[key] = value

    for key in REQUIRED_WITH_VALUE + REQUIRED_NA_ALLOWED:
        if key not in header:
            problem(f"required /{key} is missing")
    for key in REQUIRED_WITH_VALUE:
        if header.get(key, "").upper() == "NA":
            problem(f"/{key} is NA: the archive needs its value")
    for key in NUMBER_OR_NA:
        v = header.get(key)
        if v is not None and v.upper() != "NA" and not is_number(v):
            problem(f"/{key}={v} is neither a number nor NA")

    if header.get("data_type", "NA") not in DATA_TYPES | {"NA"}:
        problem(f"/data_type={header['data_type']} is not one of the archive's data types")
    if header.get("data_status", "NA") not in DATA_STATUS | {"NA"}:
        problem(f"/data_status={header['data_status']} is not one of {sorted(DATA_STATUS)}")

    dates = {}
    for key in ("start_date", "end_date"):
        v = header.get(key)
        if v is not None and v.upper() != "NA":
            dates[key] = calendar_date(v)
            if dates[key] is None:
                problem(f"/{key}={v} is not a date yyyymmdd")
    times = {}
    for key in ("start_time", "end_time"):
        v = header.get(key)
        if v is not None and v.upper() != "NA":
            m = re.fullmatch(r"(.*)\[GMT\]", v, re.I)
            times[key] = clock_time(m.group(1)) if m else None
            if times[key] is None:
                problem(f"/{key}={v} is not a time hh:mm:ss[GMT]")
    start = end = None
    if dates.get("start_date") and times.get("start_time"):
        start = datetime.datetime.combine(dates["start_date"], times["start_time"])
    if dates.get("end_date") and times.get("end_time"):
        end = datetime.datetime.combine(dates["end_date"], times["end_time"])
    if start and end and start > end:
        problem(f"the start {start} is after the end {end}")

    bounds = {}
    for key, limit in (("north_latitude", 90), ("south_latitude", 90), ("east_longitude", 180),
                       ("west_longitude", 180)):
        v = header.get(key)
        if v is None or v.upper() == "NA":
            continue
        m = POSITION.match(v)
        if not m:
            problem(f"/{key}={v} is not decimal degrees followed by [DEG]")
            continue
        bounds[key] = float(m.group(1))
        if abs(bounds[key]) > limit:
            problem(f"/{key}={v} lies outside -{limit} to {limit} degrees")
    if "north_latitude" in bounds and "south_latitude" in bounds and \
            bounds["north_latitude"] < bounds["south_latitude"]:
        problem("/north_latitude lies south of /south_latitude")

    missing = header.get("missing")
    if missing is not None and not is_number(missing):
        problem(f"/missing={missing} is not a number")
    delimiter = header.get("delimiter")
    if delimiter is not None and delimiter not in DELIMITERS:
        problem(f"/delimiter={delimiter} is not one of comma, space, tab")

    fields = header.get("fields", "").split(",") if header.get("fields") else []
    units = header.get("units", "").split(",") if header.get("units") else []
    if len(fields) != len(units):
        problem(f"/fields has {len(fields)} entries and /units {len(units)}")
    seen = set()
    for k, name in enumerate(fields):
        if name == "":
            problem(f"field {k + 1} has no name")
            continue
        if not FIELD_NAME.match(name):
            problem(f"field name {name!r} is not a name the archive accepts")
        if name.lower() in seen:
            problem(f"field {name} appears twice")
        seen.add(name.lower())
    for k, unit in enumerate(units):
        name = fields[k] if k < len(fields) else f"field {k + 1}"
        if unit == "":
            problem(f"{name} has no unit (a unitless field is 'none')")
        elif unit not in UNITS:
            problem(f"{name} has the unit {unit!r}, which the archive does not spell so")
        want = expected_unit(name) if k < len(fields) else None
        if unit and want and unit != want:
            problem(f"{name} has the unit {unit!r}; the archive's field takes {want!r}")
    lowered = [f.lower() for f in fields]
    if "depth" not in lowered:
        v = header.get("measurement_depth")
        if v is None or not is_number(v):
            problem("without a depth field the file needs a numeric /measurement_depth")

    split = DELIMITERS.get(delimiter, ",")
    date_column = lowered.index("date") if "date" in lowered else None
    time_column = lowered.index("time") if "time" in lowered else None
    rows = lines[header_end + 1:]
    if not rows:
        problem("has no data rows")
    header_problems = len(problems)
    for number, line in enumerate(rows, start=header_end + 2):
        values = line.split(split) if split else line.split()
        if len(values) != len(fields):
            problem(f"line {number} holds {len(values)} values for {len(fields)} fields")
            continue
        for k, v in enumerate(values):
            if k == date_column:
                d = calendar_date(v)
                if d is None:
                    problem(f"line {number}: date {v!r} is not yyyymmdd")
                continue
            if k == time_column:
                t = clock_time(v)
                if t is None:
                    problem(f"line {number}: time {v!r} is not hh:mm:ss")
                continue
            if not is_number(v) or not math.isfinite(float(v)):
                problem(f"line {number}: {fields[k]} holds {v!r}, not a number "
                        "(missing values are written as /missing)")
        if date_column is not None and time_column is not None and start and end:
            d = calendar_date(values[date_column])
            t = clock_time(values[time_column])
            if d and t and not start <= datetime.datetime.combine(d, t) <= end:
                problem(f"line {number}: {values[date_column]} {values[time_column]} lies "
                        f"outside the header's {start} to {end}")
    # A fault repeated on every row is shown on its first few.
    shown = 5
    if len(problems) - header_problems > shown:
        more = len(problems) - header_problems - shown
        problems[header_problems + shown:] = [f"{path}: ... and {more} more problems in its rows"]
    return problems


def main(paths):
    if not paths:
        print("usage: seabass_check.py FILE...")
        return 2
    problems = []
    for path in paths:
        problems += check(path)
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{len(paths)} SeaBASS files pass")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
