# The purge as a user would write it with Debian's python3-dbf: open k417.dbf in the current
# directory, mark every record whose C108 begins with "002", and pack the table.
import dbf

table = dbf.Table("k417.dbf")
table.open(dbf.READ_WRITE)
for record in table:
    if not dbf.is_deleted(record) and record["c108"].startswith("002"):
        dbf.delete(record)
table.pack()
table.close()
