# A second opinion on a purged table, read through python3-dbfread rather than byte by byte:
# the result must hold, in order, exactly the pristine records that were not marked and whose C108
# does not begin with "002", with the same field values and the same memo texts.
#
#   /usr/bin/python3 bench/check_dbfread.py PRISTINE_DIR RESULT_DIR
import sys

from dbfread import DBF


def records(directory):
    table = DBF(f"{directory}/k417.dbf", load=False, ignore_missing_memofile=False)
    return table, iter(table)


def main():
    pristine, result = sys.argv[1], sys.argv[2]
    old_table, old = records(pristine)
    new_table, new = records(result)
    if old_table.field_names != new_table.field_names:
        print("wrong: the fields differ")
        return 1
    kept = 0
    for record in old:
        if record["C108"].startswith("002"):
            continue
        got = next(new, None)
        kept += 1
        if got is None:
            print(f"wrong: the result ends after {kept - 1} records")
            return 1
        if got != record:
            print(f"wrong: kept record {kept} differs")
            return 1
    if next(new, None) is not None:
        print(f"wrong: the result holds more than the {kept} records expected")
        return 1
    print("right")
    return 0


if __name__ == "__main__":
    sys.exit(main())
