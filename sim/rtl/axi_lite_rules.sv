// The AXI4-Lite rules a register block and its master must keep, checked at
// every rising edge of aclk. It watches the block's ports (the port list of
// tavro_gpio.sv) and drives nothing.
//
// Verilated with --assert, it is bound to the block (rules_bind.sv.in) and a
// broken rule ends the simulation with "AXI rule broken: RULE (CH channel)",
// to which the bus adds "at cycle N", the trace's cycle. Read by yosys for the proof
// (FORMAL defined), the master's rules are assumed and the slave's asserted.
//
// The rules, per channel:
//   master  AW, W, AR: VALID stays up until its READY, address, data and
//           strobes unchanged meanwhile; no VALID in the cycle after a reset
//           edge.
//   slave   B, R: the same for BVALID and RVALID with BRESP, RDATA and
//           RRESP; a response only for a request taken in an earlier cycle
//           and one per request; no BVALID or RVALID in the cycle after a
//           reset edge; a response within MaxWait cycles in which the block
//           could give it (its request complete, no earlier response of the
//           channel waiting for READY).
// The rules hold from the first reset on; a reset edge ends every
// transaction.
// Not in the block's waveform: its signals are the block's own.
/* verilator tracing_off */
module axi_lite_rules #(
    parameter int MaxWait = 16,
    // Requests of a channel taken and not yet answered, at most 2**CountBits - 1.
    parameter int CountBits = 4
) (
    input logic        aclk,
    input logic        aresetn,
    input logic [10:0] s_axi_awaddr,
    input logic        s_axi_awvalid,
    input logic        s_axi_awready,
    input logic [31:0] s_axi_wdata,
    input logic [ 3:0] s_axi_wstrb,
    input logic        s_axi_wvalid,
    input logic        s_axi_wready,
    input logic [ 1:0] s_axi_bresp,
    input logic        s_axi_bvalid,
    input logic        s_axi_bready,
    input logic [10:0] s_axi_araddr,
    input logic        s_axi_arvalid,
    input logic        s_axi_arready,
    input logic [31:0] s_axi_rdata,
    input logic [ 1:0] s_axi_rresp,
    input logic        s_axi_rvalid,
    input logic        s_axi_rready
);
  // A reset edge has been seen; the rules hold from the cycle after it.
  logic started = 1'b0;
  // The last edge was a reset edge.
  logic was_reset = 1'b0;

  // Each channel's VALID waiting for its READY at the last edge, and the
  // payload it then carried.
  logic aw_waited, w_waited, ar_waited, b_waited, r_waited;
  logic [10:0] awaddr_then, araddr_then;
  logic [31:0] wdata_then, rdata_then;
  logic [3:0] wstrb_then;
  logic [1:0] bresp_then, rresp_then;

  // Requests taken and not yet answered.
  logic [CountBits-1:0] writes_addressed, writes_with_data, reads_taken;
  // Cycles the block could have answered and did not.
  localparam int LateBits = $clog2(MaxWait + 1);
  logic [LateBits-1:0] b_late, r_late;

  wire aw_taken = s_axi_awvalid && s_axi_awready;
  wire w_taken = s_axi_wvalid && s_axi_wready;
  wire b_taken = s_axi_bvalid && s_axi_bready;
  wire ar_taken = s_axi_arvalid && s_axi_arready;
  wire r_taken = s_axi_rvalid && s_axi_rready;
  wire write_owed = writes_addressed != 0 && writes_with_data != 0;
  wire read_owed = reads_taken != 0;

  always_ff @(posedge aclk) begin
    started <= started || !aresetn;
    was_reset <= !aresetn;
    aw_waited <= aresetn && s_axi_awvalid && !s_axi_awready;
    w_waited <= aresetn && s_axi_wvalid && !s_axi_wready;
    ar_waited <= aresetn && s_axi_arvalid && !s_axi_arready;
    b_waited <= aresetn && s_axi_bvalid && !s_axi_bready;
    r_waited <= aresetn && s_axi_rvalid && !s_axi_rready;
    awaddr_then <= s_axi_awaddr;
    araddr_then <= s_axi_araddr;
    wdata_then <= s_axi_wdata;
    wstrb_then <= s_axi_wstrb;
    bresp_then <= s_axi_bresp;
    rdata_then <= s_axi_rdata;
    rresp_then <= s_axi_rresp;
    if (!aresetn) begin
      writes_addressed <= '0;
      writes_with_data <= '0;
      reads_taken <= '0;
      b_late <= '0;
      r_late <= '0;
    end else begin
      writes_addressed <= writes_addressed + CountBits'(aw_taken) - CountBits'(b_taken);
      writes_with_data <= writes_with_data + CountBits'(w_taken) - CountBits'(b_taken);
      reads_taken <= reads_taken + CountBits'(ar_taken) - CountBits'(r_taken);
      b_late <= write_owed && !s_axi_bvalid ? b_late + 1'b1 : '0;
      r_late <= read_owed && !s_axi_rvalid ? r_late + 1'b1 : '0;
    end
  end

  // Each rule is a condition that holds at every edge while `active`.
  wire active = started && aresetn;
  wire after_reset = started && was_reset;
  wire running = active && !was_reset;

  // The channels' handshakes.
  wire aw_held = !(running && aw_waited) || s_axi_awvalid;
  wire aw_stable = !(running && aw_waited) || s_axi_awaddr == awaddr_then;
  wire w_held = !(running && w_waited) || s_axi_wvalid;
  wire w_data_stable = !(running && w_waited) || s_axi_wdata == wdata_then;
  wire w_strb_stable = !(running && w_waited) || s_axi_wstrb == wstrb_then;
  wire ar_held = !(running && ar_waited) || s_axi_arvalid;
  wire ar_stable = !(running && ar_waited) || s_axi_araddr == araddr_then;
  wire b_held = !(running && b_waited) || s_axi_bvalid;
  wire b_stable = !(running && b_waited) || s_axi_bresp == bresp_then;
  wire r_held = !(running && r_waited) || s_axi_rvalid;
  wire r_data_stable = !(running && r_waited) || s_axi_rdata == rdata_then;
  wire r_resp_stable = !(running && r_waited) || s_axi_rresp == rresp_then;
  // Quiet after reset.
  wire aw_quiet = !after_reset || !s_axi_awvalid;
  wire w_quiet = !after_reset || !s_axi_wvalid;
  wire ar_quiet = !after_reset || !s_axi_arvalid;
  wire b_quiet = !after_reset || !s_axi_bvalid;
  wire r_quiet = !after_reset || !s_axi_rvalid;
  // A response for each request, and only then.
  wire b_addressed = !(running && s_axi_bvalid) || writes_addressed != 0;
  wire b_with_data = !(running && s_axi_bvalid) || writes_with_data != 0;
  wire r_asked = !(running && s_axi_rvalid) || read_owed;
  wire b_in_time = !active || b_late < LateBits'(MaxWait);
  wire r_in_time = !active || r_late < LateBits'(MaxWait);

`ifdef FORMAL
`define TAVRO_MASTER_RULE(NAME, OK, TEXT, CH) always_comb NAME: assume (OK);
`define TAVRO_SLAVE_RULE(NAME, OK, TEXT, CH) always_comb NAME: assert (OK);
`else
  // The bus that clocks the block says at which cycle (axi_bus.h).
  import "DPI-C" function void tavro_axi_rule_broken(input string text);
`define TAVRO_RULE(NAME, OK, TEXT, CH) \
  always_ff @(posedge aclk) \
    NAME: assert (OK) else tavro_axi_rule_broken($sformatf("AXI rule broken: %s (%s channel)", TEXT, CH));
`define TAVRO_MASTER_RULE(NAME, OK, TEXT, CH) `TAVRO_RULE(NAME, OK, TEXT, CH)
`define TAVRO_SLAVE_RULE(NAME, OK, TEXT, CH) `TAVRO_RULE(NAME, OK, TEXT, CH)
`endif

  `TAVRO_MASTER_RULE(awvalid_held, aw_held, "AWVALID dropped before AWREADY", "AW")
  `TAVRO_MASTER_RULE(awaddr_stable, aw_stable, "AWADDR changed while AWVALID waited", "AW")
  `TAVRO_MASTER_RULE(awvalid_after_reset, aw_quiet, "AWVALID high during or just after reset", "AW")
  `TAVRO_MASTER_RULE(wvalid_held, w_held, "WVALID dropped before WREADY", "W")
  `TAVRO_MASTER_RULE(wdata_stable, w_data_stable, "WDATA changed while WVALID waited", "W")
  `TAVRO_MASTER_RULE(wstrb_stable, w_strb_stable, "WSTRB changed while WVALID waited", "W")
  `TAVRO_MASTER_RULE(wvalid_after_reset, w_quiet, "WVALID high during or just after reset", "W")
  `TAVRO_MASTER_RULE(arvalid_held, ar_held, "ARVALID dropped before ARREADY", "AR")
  `TAVRO_MASTER_RULE(araddr_stable, ar_stable, "ARADDR changed while ARVALID waited", "AR")
  `TAVRO_MASTER_RULE(arvalid_after_reset, ar_quiet, "ARVALID high during or just after reset", "AR")

  `TAVRO_SLAVE_RULE(bvalid_held, b_held, "BVALID dropped before BREADY", "B")
  `TAVRO_SLAVE_RULE(bresp_stable, b_stable, "BRESP changed while BVALID waited", "B")
  `TAVRO_SLAVE_RULE(bvalid_after_reset, b_quiet, "BVALID high during or just after reset", "B")
  `TAVRO_SLAVE_RULE(bvalid_addressed, b_addressed, "BVALID for no write address taken", "B")
  `TAVRO_SLAVE_RULE(bvalid_with_data, b_with_data, "BVALID before the write's data was taken", "B")
  `TAVRO_SLAVE_RULE(bvalid_in_time, b_in_time, $sformatf("no BVALID within %0d cycles of a write", MaxWait), "B")
  `TAVRO_SLAVE_RULE(rvalid_held, r_held, "RVALID dropped before RREADY", "R")
  `TAVRO_SLAVE_RULE(rdata_stable, r_data_stable, "RDATA changed while RVALID waited", "R")
  `TAVRO_SLAVE_RULE(rresp_stable, r_resp_stable, "RRESP changed while RVALID waited", "R")
  `TAVRO_SLAVE_RULE(rvalid_after_reset, r_quiet, "RVALID high during or just after reset", "R")
  `TAVRO_SLAVE_RULE(rvalid_asked, r_asked, "RVALID for no read address taken", "R")
  `TAVRO_SLAVE_RULE(rvalid_in_time, r_in_time, $sformatf("no RVALID within %0d cycles of a read", MaxWait), "R")
endmodule
