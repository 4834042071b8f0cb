#pragma once

class Ferrolin;

// The lane side of a run on many ports: a lane is this program started by the parent for one
// port, and tells the parent what its job found and how it ended in one JSON object per line on
// its standard output (its messages go to the standard error as in any run):
//   {"chip":"esp32s3"}  {"mac":"24:0A:C4:11:13:10"}  {"image":1,"images":3}  {"progress":40}
//   {"verifying":1}  {"result":0}
// The result record is the lane's last line; a lane that ends without one did not finish.

// Turns the report on for the rest of the process.
void start_lane_report();
// Whether this process is a lane.
bool lane_report_started();
// In a lane: has `job` read the MAC address and report what it finds; nothing otherwise.
void report_job_to_lane(Ferrolin& job);
// In a lane: the result record with the exit status; nothing otherwise.
void report_lane_result(int status);
