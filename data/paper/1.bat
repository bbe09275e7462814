Remarks:
Inspected by:
Approved by:
